/*
 * Filters the request targets that a concrete handle supplies, fetching them anew on each call so
 * that later requests are seen.
 */
#include "testing/update_server_handle.h"

#include <algorithm>

namespace testing_support {
namespace {

// Without a "?" find gives npos, and substr keeps the whole target.
std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// "\" as sent or percent-encoded, and "/", compare alike.
std::string Normalized(std::string path) {
  // Each pass shortens the path by two characters, so the loop ends: "bin%5Ccore.dll" becomes
  // "bin/core.dll".
  for (std::size_t at; (at = path.find("%5C")) != std::string::npos || (at = path.find("%5c")) != std::string::npos;)
    path.replace(at, 3, "/");
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

std::vector<std::string> UpdateServerHandle::StatusReports() {
  std::vector<std::string> reports;
  for (const std::string& target : RequestTargets())
    if (PathOf(target) == "/im/update/stat") reports.push_back(target);
  return reports;
}

bool UpdateServerHandle::Requested(const std::string& pathEnd) {
  // Both sides are normalized. An empty pathEnd matches any request.
  const std::string wanted = Normalized(pathEnd);
  for (const std::string& target : RequestTargets())
    if (Normalized(PathOf(target)).ends_with(wanted)) return true;
  return false;
}

}  // namespace testing_support
