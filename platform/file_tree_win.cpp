// Windows backend of the link-safe folder steps: FindFirstFileExW with the entries'
// own attributes (a reparse point is a link, whatever it points to), DeleteFileW,
// RemoveDirectoryW (which removes a junction itself), MoveFileW and the unshared
// CreateFileW probe.
#include <windows.h>

#include "platform/file_tree.h"
#include "platform/win_text.h"

namespace platform {

namespace {

TreeEntryKind KindOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TreeEntryKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TreeEntryKind::kFolder;
  return TreeEntryKind::kFile;
}

std::wstring WithSeparator(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

}  // namespace

std::vector<TreeEntry> ListFolderEntries(const std::string& utf8Folder) {
  std::vector<TreeEntry> entries;
  const std::wstring pattern = WithSeparator(Wide(utf8Folder)) + L"*.*";
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({Narrow(name), KindOf(data.dwFileAttributes)});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

bool GetTreeEntryKind(const std::string& utf8Path, TreeEntryKind& kind) {
  const DWORD attributes = GetFileAttributesW(Wide(utf8Path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  kind = KindOf(attributes);
  return true;
}

bool DeleteTreeFile(const std::string& utf8Path) {
  const std::wstring path = Wide(utf8Path);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link to a folder (a junction too) is removed as a folder entry: the link goes,
    // what it points to stays.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str()) != 0;
    return DeleteFileW(path.c_str()) != 0;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return DeleteFileW(path.c_str()) != 0;
}

bool RemoveEmptyFolder(const std::string& utf8Path) { return RemoveDirectoryW(Wide(utf8Path).c_str()) != 0; }

bool RenameFileNoReplace(const std::string& existingUtf8Path, const std::string& newUtf8Path) {
  return MoveFileW(Wide(existingUtf8Path).c_str(), Wide(newUtf8Path).c_str()) != 0;
}

WriteProbe ProbeWriteAccess(const std::string& utf8Path) {
  HANDLE file = CreateFileW(Wide(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? WriteProbe::kMissing
                                                                           : WriteProbe::kInUse;
  }
  CloseHandle(file);
  return WriteProbe::kWritable;
}

FileUseSnapshot FileUseSnapshot::Take() { return {}; }

bool FileUseSnapshot::Holds(std::uint64_t device, std::uint64_t inode) const { return m_held.count({device, inode}) != 0; }

WriteProbe ProbeWriteAccess(const std::string& utf8Path, const FileUseSnapshot&) { return ProbeWriteAccess(utf8Path); }

}  // namespace platform
