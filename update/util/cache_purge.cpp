#include "update/util/cache_purge.h"

#include <string_view>
#include <vector>

#include "platform/file_tree.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace {

bool HasDatSuffix(std::string_view name) {
  return name.size() >= 4 && platform::text::EqualsIgnoreCase(name.substr(name.size() - 4), ".dat");
}

}  // namespace

int DeleteDatFiles(const std::string& root) {
  if (root.empty()) return 0;
  int deleted = 0;
  // Folder by folder, so that one that vanishes or cannot be read meanwhile (the
  // installation removes the update folder at the same time) costs only itself.
  std::vector<std::string> folders = {root};
  while (!folders.empty()) {
    std::string folder = std::move(folders.back());
    folders.pop_back();
    if (!folder.empty() && folder.back() != platform::kPathSeparator) folder += platform::kPathSeparator;
    for (const platform::TreeEntry& entry : platform::ListFolderEntries(folder)) {
      const std::string path = folder + entry.name;
      // Links are never followed: one named ".dat" goes as itself.
      if (entry.kind == platform::TreeEntryKind::kFolder) {
        folders.push_back(path);
      } else if (HasDatSuffix(entry.name) && platform::DeleteTreeFile(path)) {
        ++deleted;
      }
    }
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
