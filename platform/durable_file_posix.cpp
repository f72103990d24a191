// Linux backend of the durable writes: fsync on the file, then on its folder.
#include "platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

namespace {

// Makes file changes durable in two steps: the file's own bytes are synced first, then the folder
// that holds its name. FolderOf finds that folder, and SyncPath does the flushing for files and
// folders given by path. A function returns true only when every step succeeded, so false can also
// mean that the change was made but not confirmed on the disk.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/a" has its slash at 0 and would give an empty name, so the root is returned; "/var/a" gives
  // "/var".
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // The descriptor is closed even when the sync failed.
  return (::close(fd) == 0) && synced;
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      // A signal came before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the data; the loop goes on with the rest.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool WriteFileDurably(const std::string& utf8Path, std::string_view content) {
  const std::string temporary = utf8Path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The sync must come before the rename, or a crash could leave the final name on incomplete
  // content.
  const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), utf8Path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return FlushFolderToDisk(FolderOf(utf8Path));
}

bool AppendFileDurably(const std::string& utf8Path, std::string_view content) {
  const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && written && FlushFolderToDisk(FolderOf(utf8Path));
}

bool DeleteFileDurably(const std::string& utf8Path) {
  // A missing file still leads to the folder flush, which covers a removal that an earlier call
  // did not get confirmed.
  if (::unlink(utf8Path.c_str()) != 0 && errno != ENOENT) return false;
  return FlushFolderToDisk(FolderOf(utf8Path));
}

bool FlushFileToDisk(const std::string& utf8Path) { return SyncPath(utf8Path, O_RDONLY); }

bool FlushFolderToDisk(const std::string& utf8Folder) {
  return SyncPath(utf8Folder.empty() ? "." : utf8Folder, O_RDONLY | O_DIRECTORY);
}

bool MoveReplacingDurably(const std::string& existing, const std::string& newName) {
  if (std::rename(existing.c_str(), newName.c_str()) != 0) return false;
  const std::string from = FolderOf(existing);
  const std::string to = FolderOf(newName);
  // The new entry is flushed before the old one's removal, and a shared folder only once.
  return FlushFolderToDisk(to) && (from == to || FlushFolderToDisk(from));
}

}  // namespace platform
