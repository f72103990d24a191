// The confined tree's parts that both backends share: file identities as text, and
// which root a path is below.
#include "platform/confined_tree.h"

#include <cstdio>

#include "platform/confined_tree_paths.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace platform {

std::string FormatFileIdentity(const FileIdentity& identity) {
  char text[96];
  std::snprintf(text, sizeof text, "%llx.%llx.%llx.%llx", static_cast<unsigned long long>(identity.volume),
                static_cast<unsigned long long>(identity.file), static_cast<unsigned long long>(identity.size),
                static_cast<unsigned long long>(identity.modified));
  return text;
}

std::optional<FileIdentity> ParseFileIdentity(std::string_view text) {
  std::uint64_t parts[4] = {};
  std::size_t part = 0;
  bool digits = false;
  for (const char c : text) {
    if (c == '.') {
      if (!digits || ++part == 4) return std::nullopt;
      digits = false;
      continue;
    }
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (value < 0 || parts[part] >> 60) return std::nullopt;
    parts[part] = parts[part] * 16 + static_cast<std::uint64_t>(value);
    digits = true;
  }
  if (part != 3 || !digits) return std::nullopt;
  return FileIdentity{parts[0], parts[1], parts[2], static_cast<std::int64_t>(parts[3])};
}

namespace confined {

bool IsPathSeparator(char c) {
#if defined(_WIN32)
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

namespace {

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && IsPathSeparator(path.back())) {
#if defined(_WIN32)
    if (path.size() == 3 && path[1] == ':') break;  // "C:\"
#endif
    path.pop_back();
  }
  return path;
}

// Windows compares names without regard to case, as its file systems do.
bool SameText(std::string_view a, std::string_view b) {
#if defined(_WIN32)
  return text::EqualsIgnoreCase(std::string(a), std::string(b));
#else
  return a == b;
#endif
}

// The rest of the path after the root: empty when the path is the root, nothing when
// it is not below it.
std::optional<std::string_view> After(const std::string& root, std::string_view path) {
  if (path.size() < root.size() || !SameText(path.substr(0, root.size()), root)) return std::nullopt;
  std::string_view rest = path.substr(root.size());
  if (rest.empty()) return rest;
  if (!IsPathSeparator(rest.front()) && !IsPathSeparator(root.back())) return std::nullopt;
  return rest;
}

}  // namespace

std::vector<std::string> NormalizeRoots(const std::vector<std::string>& roots) {
  std::vector<std::string> plain;
  for (const std::string& root : roots)
    if (!root.empty()) plain.push_back(WithoutTrailingSeparators(root));
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    bool inner = false;
    for (std::size_t j = 0; j < plain.size() && !inner; ++j) {
      if (i == j) continue;
      const std::optional<std::string_view> rest = After(plain[j], plain[i]);
      // Below another root, or the same as an earlier one.
      inner = rest && (!rest->empty() || j < i);
    }
    if (!inner) kept.push_back(plain[i]);
  }
  return kept;
}

SplitOutcome SplitBelowRoot(const std::vector<std::string>& roots, const std::string& path, BelowRoot& below) {
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const std::optional<std::string_view> rest = After(roots[i], path);
    if (!rest) continue;
    below.root = i;
    below.components.clear();
    for (std::size_t start = 0; start < rest->size();) {
      std::size_t end = start;
      while (end < rest->size() && !IsPathSeparator((*rest)[end])) ++end;
      if (end > start) {
        const std::string_view component = rest->substr(start, end - start);
        if (component == "." || component == "..") return SplitOutcome::kNotPlain;
        below.components.emplace_back(component);
      }
      start = end + 1;
    }
    return SplitOutcome::kBelow;
  }
  return SplitOutcome::kOutside;
}

std::string JoinBelowRoot(const std::string& root, const std::vector<std::string>& components, std::size_t count) {
  std::string path = root;
  for (std::size_t i = 0; i < count && i < components.size(); ++i) {
    if (path.empty() || !IsPathSeparator(path.back())) path += kPathSeparator;
    path += components[i];
  }
  return path;
}

}  // namespace confined
}  // namespace platform
