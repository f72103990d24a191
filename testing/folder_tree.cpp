#include "testing/folder_tree.h"

#include <gtest/gtest.h>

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

std::map<std::string, std::string> SnapshotFolderTree(const std::string& folder, const std::vector<std::string>& skip) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  std::error_code error;
  const fs::path root = platform::PathFromUtf8(folder);
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    std::string name = platform::PathToUtf8(it->path().lexically_relative(root));
    for (char& c : name)
      if (c == '\\') c = '/';
    const fs::file_status status = it->symlink_status(error);
    if (fs::is_symlink(status)) {
      entries[name] = "<link> " + platform::PathToUtf8(fs::read_symlink(it->path(), error));
    } else if (fs::is_directory(status)) {
      entries[name] = "<folder>";
      for (const std::string& skipped : skip)
        if (name == skipped) it.disable_recursion_pending();
    } else if (fs::is_regular_file(status)) {
      entries[name] = ReadTestFile(platform::PathToUtf8(it->path()));
    } else {
      entries[name] = "<other>";  // a socket or a pipe of the machine's state: never read
    }
    error.clear();
  }
  return entries;
}

void CopyFolderTree(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  const fs::path source = platform::PathFromUtf8(from), target = platform::PathFromUtf8(to);
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(source, error)) {
    const fs::path copy = target / entry.path().lexically_relative(source);
    if (entry.is_directory()) fs::create_directories(copy, error);
    else fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << platform::PathToUtf8(copy) << ": " << error.message();
  }
  EXPECT_FALSE(error) << from << ": " << error.message();
}

}  // namespace testing_support
