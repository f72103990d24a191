// Single steps on a folder tree that must never follow a link: listing a folder with
// each entry's kind as the entry itself is (not what it points to), deleting a file or
// a link, removing an empty folder, renaming without replacing, and asking whether a
// file may be opened for writing without sharing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform {

enum class TreeEntryKind {
  kFile,
  kFolder,
  // A symbolic link, junction or other reparse point, whatever it points to.
  kLink,
};

struct TreeEntry {
  std::string name;  // without the folder; never "." or ".."
  TreeEntryKind kind = TreeEntryKind::kFile;
};

// The entries of a folder; empty when it cannot be listed.
std::vector<TreeEntry> ListFolderEntries(const std::string& utf8Folder);

// The kind of the entry itself; false when there is none.
bool GetTreeEntryKind(const std::string& utf8Path, TreeEntryKind& kind);

// Deletes a file, or a link itself (a link to a folder included), never a folder.
bool DeleteTreeFile(const std::string& utf8Path);

// Removes an empty folder (RemoveDirectoryW; rmdir).
bool RemoveEmptyFolder(const std::string& utf8Path);

// Moves a file to a new name that must not exist yet (MoveFileW). On Linux the new
// name is taken only when free (renameat2 without replacing).
bool RenameFileNoReplace(const std::string& existingUtf8Path, const std::string& newUtf8Path);

enum class WriteProbe {
  kWritable,  // opened for writing without sharing, and closed again
  kMissing,   // no such file (or a folder)
  kInUse,     // another opener holds it, or it may not be written
};

// Opens an existing file for writing with no sharing allowed, never creating it, and
// closes it again; the file is not changed.
// Windows: CreateFileW(GENERIC_WRITE, no sharing, OPEN_EXISTING): any other open
// handle, a running program or a loaded library makes it fail.
// Linux, which has no share modes: the file is in use when another process has it
// open for writing, runs it as its program or has it mapped (a loaded library), as
// /proc shows them, or holds its exclusive lock (ExclusiveFile); and when this
// process may not open it for writing.
WriteProbe ProbeWriteAccess(const std::string& utf8Path);

// What every process holds (Linux: open for writing, run as its program or mapped), taken
// in one pass over /proc, so that a caller probing many files pays for the pass once.
// It ages: a file taken up after the snapshot is not seen. Windows has nothing to gather,
// as its probe opens the file itself.
class FileUseSnapshot {
 public:
  static FileUseSnapshot Take();
  // Linux: whether the file of this device and inode number is held.
  bool Holds(std::uint64_t device, std::uint64_t inode) const;

 private:
  struct IdentityHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
      return std::hash<std::uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
  };
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, IdentityHash> m_held;
};

// ProbeWriteAccess, with the processes' holdings from the snapshot instead of a pass of its own.
WriteProbe ProbeWriteAccess(const std::string& utf8Path, const FileUseSnapshot& snapshot);

}  // namespace platform
