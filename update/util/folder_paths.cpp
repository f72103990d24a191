#include "update/util/folder_paths.h"

#include <system_error>

#include "common/product_folder.h"
#include "platform/filesystem.h"
#include "platform/text.h"
#include "update/util/file_operations.h"

namespace {

// A backslash wins even over a later forward slash: "a/b\c/d" is cut at index 3, which leaves
// "a/b" as the parent.
std::size_t LastSeparator(const std::string& path) {
  const std::size_t backslash = path.rfind('\\');
  return backslash != std::string::npos ? backslash : path.rfind('/');
}

}  // namespace

int CreateFolderTree(const std::string& path) {
  if (path.empty()) return 0;
  const auto fsPath = platform::PathFromUtf8(path);
  std::error_code error;
  if (std::filesystem::exists(fsPath, error)) return 1;
  if (std::filesystem::create_directory(fsPath, error)) return 1;
  if (!error) return std::filesystem::is_directory(fsPath, error) ? 1 : 0;  // created meanwhile
  // Only a missing parent is worth a recursion; any other failure is final.
  if (error != std::errc::no_such_file_or_directory) return 0;
  std::string parent;
  GetParentPath(path, parent);
  if (parent.empty() || parent.size() >= path.size()) return 0;
  if (!CreateFolderTree(parent)) return 0;
  error.clear();
  return std::filesystem::create_directory(fsPath, error) || std::filesystem::is_directory(fsPath, error) ? 1 : 0;
}

int CreateFolderTree(IFileOperations& files, const std::string& path) {
  if (path.empty()) return 0;
  if (files.Exists(path)) return 1;
  std::string parent;
  GetParentPath(path, parent);
  // The parents first, outermost first; the chain ends where a parent exists.
  if (!parent.empty() && parent.size() < path.size() && !files.Exists(parent) && !CreateFolderTree(files, parent))
    return 0;
  return files.MakeFolder(path) ? 1 : 0;
}

int GetParentPath(const std::string& path, std::string& parent) {
  const std::size_t cut = LastSeparator(path);
  parent = cut == std::string::npos ? std::string() : platform::text::TruncateUtf16(path.substr(0, cut), 259);
  return 1;
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t cut = LastSeparator(path);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

UserFolders PrepareUserFolders() {
  UserFolders folders;
  const std::string data = ProductDataFolder();
  if (!data.empty()) {
    folders.update = data + "update" + platform::kPathSeparator;
    CreateFolderTree(folders.update);
    folders.data = data;
    CreateFolderTree(folders.data);
  }
  return folders;
}

std::string PrepareDataFolder() {
  const std::string data = ProductDataFolder();
  if (!data.empty()) CreateFolderTree(data);
  return data;
}

std::string ToLocalSeparators(std::string path) {
  for (char& c : path)
    if (c == '\\' || c == '/') c = platform::kPathSeparator;
  return path;
}
