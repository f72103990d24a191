// Linux backend of the link-safe folder steps: lstat, unlink, rmdir, renameat2, and the
// write probe over /proc (open writers, running programs, mapped libraries) and flock.
#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsDotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

bool KindOf(const struct stat& info, TreeEntryKind& kind) {
  if (S_ISLNK(info.st_mode)) kind = TreeEntryKind::kLink;
  else if (S_ISDIR(info.st_mode)) kind = TreeEntryKind::kFolder;
  else kind = TreeEntryKind::kFile;
  return true;
}

struct FileIdentity {
  dev_t device;
  ino_t inode;
};

bool IsAllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// The open-file flags that /proc/<pid>/fdinfo/<fd> shows, or -1.
long OpenFlags(const std::string& fdinfoPath) {
  std::FILE* file = std::fopen(fdinfoPath.c_str(), "re");
  if (!file) return -1;
  char line[128];
  long flags = -1;
  while (std::fgets(line, sizeof line, file))
    if (std::strncmp(line, "flags:", 6) == 0) {
      flags = std::strtol(line + 6, nullptr, 8);
      break;
    }
  std::fclose(file);
  return flags;
}

// The regular files a process has open for writing.
void CollectOpenForWriting(const std::string& processFolder, std::vector<FileIdentity>& held) {
  DirHandle fds(::opendir((processFolder + "/fd").c_str()));
  if (!fds) return;  // another user's process: not ours to see
  while (const dirent* entry = ::readdir(fds.get())) {
    if (!IsAllDigits(entry->d_name)) continue;
    struct stat info {};
    if (::stat((processFolder + "/fd/" + entry->d_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const long flags = OpenFlags(processFolder + "/fdinfo/" + entry->d_name);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) held.push_back({info.st_dev, info.st_ino});
  }
}

// The files a process has mapped (its program and loaded libraries among them).
void CollectMapped(const std::string& processFolder, std::vector<FileIdentity>& held) {
  std::FILE* maps = std::fopen((processFolder + "/maps").c_str(), "re");
  if (!maps) return;
  char line[4096];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    // address perms offset major:minor inode path
    if (std::sscanf(line, "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) == 3 && inode != 0)
      held.push_back({makedev(major, minor), static_cast<ino_t>(inode)});
    // A line longer than the buffer continues on the next read: skip its rest.
    while (!std::strchr(line, '\n') && std::fgets(line, sizeof line, maps)) {
    }
  }
  std::fclose(maps);
}

// Everything every visible process holds, in one pass over /proc.
std::vector<FileIdentity> HeldByAnyProcess() {
  std::vector<FileIdentity> held;
  DirHandle proc(::opendir("/proc"));
  if (!proc) return held;
  while (const dirent* entry = ::readdir(proc.get())) {
    if (!IsAllDigits(entry->d_name)) continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    struct stat program {};
    if (::stat((folder + "/exe").c_str(), &program) == 0) held.push_back({program.st_dev, program.st_ino});
    CollectOpenForWriting(folder, held);
    CollectMapped(folder, held);
  }
  return held;
}

// The probe's own part, after the processes were asked: our open for writing, and the
// exclusive lock of another opener.
WriteProbe ProbeOwnAccess(const std::string& utf8Path) {
  const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? WriteProbe::kMissing : WriteProbe::kInUse;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);  // closing lets our lock go, if we took it
  return locked ? WriteProbe::kInUse : WriteProbe::kWritable;
}

}  // namespace

std::vector<TreeEntry> ListFolderEntries(const std::string& utf8Folder) {
  std::vector<TreeEntry> entries;
  DirHandle dir(::opendir(utf8Folder.c_str()));
  if (!dir) return entries;
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    if (IsDotEntry(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TreeEntry item{entry->d_name, TreeEntryKind::kFile};
    KindOf(info, item.kind);
    entries.push_back(std::move(item));
  }
  return entries;
}

bool GetTreeEntryKind(const std::string& utf8Path, TreeEntryKind& kind) {
  struct stat info {};
  return ::lstat(utf8Path.c_str(), &info) == 0 && KindOf(info, kind);
}

bool DeleteTreeFile(const std::string& utf8Path) {
  struct stat info {};
  if (::lstat(utf8Path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::unlink(utf8Path.c_str()) == 0;
}

bool RemoveEmptyFolder(const std::string& utf8Path) {
  struct stat info {};
  if (::lstat(utf8Path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return ::rmdir(utf8Path.c_str()) == 0;
}

bool RenameFileNoReplace(const std::string& existingUtf8Path, const std::string& newUtf8Path) {
  if (::renameat2(AT_FDCWD, existingUtf8Path.c_str(), AT_FDCWD, newUtf8Path.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: test, then rename (a narrow race, as MoveFileW has).
  struct stat info {};
  if (::lstat(newUtf8Path.c_str(), &info) == 0) return false;
  return std::rename(existingUtf8Path.c_str(), newUtf8Path.c_str()) == 0;
}

FileUseSnapshot FileUseSnapshot::Take() {
  FileUseSnapshot snapshot;
  for (const FileIdentity& file : HeldByAnyProcess()) snapshot.m_held.insert({file.device, file.inode});
  return snapshot;
}

bool FileUseSnapshot::Holds(std::uint64_t device, std::uint64_t inode) const { return m_held.count({device, inode}) != 0; }

WriteProbe ProbeWriteAccess(const std::string& utf8Path, const FileUseSnapshot& snapshot) {
  struct stat info {};
  if (::stat(utf8Path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return WriteProbe::kMissing;
  if (snapshot.Holds(info.st_dev, info.st_ino)) return WriteProbe::kInUse;
  return ProbeOwnAccess(utf8Path);
}

WriteProbe ProbeWriteAccess(const std::string& utf8Path) {
  struct stat info {};
  if (::stat(utf8Path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return WriteProbe::kMissing;
  // Before our own open below, which would otherwise count as a writer.
  return ProbeWriteAccess(utf8Path, FileUseSnapshot::Take());
}

}  // namespace platform
