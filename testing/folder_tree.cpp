/*
 * Reads a folder tree into a sorted map, so that two trees can be compared with one map
 * comparison.
 */
#include "testing/folder_tree.h"

#include <filesystem>
#include <system_error>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace testing_support {

std::map<std::string, std::string> ReadFolderTree(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  std::error_code error;
  const fs::path root = platform::PathFromUtf8(folder);
  // A missing folder gives an empty map; an error midway ends the walk and leaves the files read
  // so far.
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory()) continue;
    std::string name = platform::PathToUtf8(it->path().lexically_relative(root));
    for (char& c : name)
      if (c == '\\') c = '/';
    files[name] = ReadTestFile(platform::PathToUtf8(it->path()));
  }
  return files;
}

}  // namespace testing_support
