#include "update/util/cache_purge.h"

#include <filesystem>
#include <system_error>

#include "platform/filesystem.h"
#include "platform/text.h"

namespace {

bool HasDatSuffix(const std::filesystem::path& path) {
  const std::string name = platform::PathToUtf8(path.filename());
  return name.size() >= 4 && platform::text::EqualsIgnoreCase(std::string_view(name).substr(name.size() - 4), ".dat");
}

}  // namespace

int DeleteDatFiles(const std::string& root) {
  if (root.empty()) return 0;
  int deleted = 0;
  std::error_code error;
  // Directory links are not followed (the iterator's default); a link is an entry like
  // a file and goes as itself.
  for (auto it = std::filesystem::recursive_directory_iterator(
           platform::PathFromUtf8(root), std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::error_code entryError;
    if (it->is_directory(entryError) && !it->is_symlink(entryError)) continue;
    if (!HasDatSuffix(it->path())) continue;
    if (std::filesystem::remove(it->path(), entryError)) ++deleted;
  }
  return deleted;
}

void CCachePurge::Start(const std::string& root) {
  Join();
  m_thread = std::thread([root] { DeleteDatFiles(root); });
}

void CCachePurge::Join() {
  if (m_thread.joinable()) m_thread.join();
}
