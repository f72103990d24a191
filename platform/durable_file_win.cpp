// Windows backend of the durable writes: FlushFileBuffers, and moves written through.
#include <windows.h>

#include "platform/durable_file.h"
#include "platform/win_text.h"

namespace platform {

// Makes file changes durable by flushing file data with FlushFileBuffers and renaming with
// write-through moves. A replacement is built in a temporary file and moved over the target only
// after its flush succeeded, so a failure before the move leaves the old content in place. Appends
// go straight to the file and are flushed before success is reported.
bool WriteFileDurably(const std::string& utf8Path, std::string_view content) {
  const std::wstring temporary = Wide(utf8Path + ".tmp");
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  while (written && !content.empty()) {
    // WriteFile takes a 32-bit count, so large content goes in pieces of at most 256 MiB: 600 MiB
    // is written as 256, 256 and 88.
    const DWORD chunk = content.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(content.size());
    DWORD done = 0;
    // A short write counts as a failure and ends the loop.
    written = WriteFile(file, content.data(), chunk, &done, nullptr) != 0 && done == chunk;
    content.remove_prefix(done);
  }
  written = written && FlushFileBuffers(file) != 0;
  // The file was opened without sharing, so it must be closed before it can be moved.
  CloseHandle(file);
  if (written && MoveFileExW(temporary.c_str(), Wide(utf8Path).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    return true;
  // Reached when the write, the flush or the move failed; the temporary file is not left behind.
  DeleteFileW(temporary.c_str());
  return false;
}

bool AppendFileDurably(const std::string& utf8Path, std::string_view content) {
  // Append access alone makes each write land at the end of the file, and others may read
  // meanwhile.
  HANDLE file = CreateFileW(Wide(utf8Path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  while (written && !content.empty()) {
    const DWORD chunk = content.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(content.size());
    DWORD done = 0;
    written = WriteFile(file, content.data(), chunk, &done, nullptr) != 0 && done == chunk;
    content.remove_prefix(done);
  }
  written = written && FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return written;
}

bool DeleteFileDurably(const std::string& utf8Path) {
  // Only a missing file counts as already deleted; a missing folder gives a different error and
  // returns false.
  return DeleteFileW(Wide(utf8Path).c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool FlushFileToDisk(const std::string& utf8Path) {
  // FlushFileBuffers needs write access, so a read-only file fails here. Sharing lets the flush
  // work beside other users of the file that allow it.
  HANDLE file = CreateFileW(Wide(utf8Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return flushed;
}

bool FlushFolderToDisk(const std::string& utf8Folder) {
  // Folder entries live in the file system's journal; MOVEFILE_WRITE_THROUGH and the
  // file flushes above are what reach the disk. Only the folder's presence is checked.
  const DWORD attributes = GetFileAttributesW(Wide(utf8Folder.empty() ? "." : utf8Folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MoveReplacingDurably(const std::string& existing, const std::string& newName) {
  // Copying is not allowed by these flags, so a move to another volume fails.
  return MoveFileExW(Wide(existing).c_str(), Wide(newName).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace platform
