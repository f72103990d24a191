// Files and folders below a few chosen folders (the roots), reached without ever going
// through a link: every component after the root is opened as what it is, and a
// symbolic link, junction or other reparse point on the way refuses the step (the path's
// own last component too, unless the step works on an entry itself, as a question or a
// deletion does). A root is taken as given, links above it included: it is where the
// user keeps the product. A root below another root is reached from the outer one, so
// that a link in its own place is refused as well. A change to a path below no root is
// refused; a process that named no roots uses every path as given.
//
// Linux: each step walks from the root with openat(O_PATH | O_NOFOLLOW) and acts on
// the last folder's descriptor (renameat2, unlinkat, mkdirat, openat(O_NOFOLLOW)), so a
// link swapped in meanwhile is never followed; the folders walked are kept open for
// the next steps. Windows: each folder on the way is opened with
// FILE_FLAG_OPEN_REPARSE_POINT, its attributes checked, and held without delete sharing
// for the step, so that it cannot be swapped for a link while the step runs.
//
// Durability: changes are left to the system's buffering, apart from the whole-file
// writes and appends asked for as durable. FlushChanges puts every change made since the
// last one on the disk at once (Linux: syncfs of each file system touched, or fsync of
// each file and folder when there are only a few; Windows: FlushFileBuffers of every
// file written or moved; its folder entries live in the file system's own journal).
//
// Thread-safe: a mutex guards the roots, the open folders and what waits for a flush.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_tree.h"

namespace platform {

// Which file a path holds and how it last changed: enough to tell later whether the path
// still holds the very file that was seen (Linux: device, inode, size and modification
// time in nanoseconds; Windows: volume serial, file index, size and last write time).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  bool operator==(const FileIdentity&) const = default;
};
// Four hexadecimal numbers joined by ".", and back.
std::string FormatFileIdentity(const FileIdentity& identity);
std::optional<FileIdentity> ParseFileIdentity(std::string_view text);

// A new file being written, unseen under its name until Place (Linux: an unnamed file in
// its folder, O_TMPFILE, where the file system has them; elsewhere the file is created
// under its name at once, or under a temporary one when it replaces a file, and deleted
// again when it is never placed).
class ConfinedNewFile {
 public:
  virtual ~ConfinedNewFile() = default;
  virtual bool Write(const void* data, std::size_t size) = 0;
  // Gives the file its name (replacing a file there when it was made to). False
  // leaves nothing behind.
  virtual bool Place() = 0;
};

class ConfinedTree {
 public:
  // Told the path of each refused step and why ("a link: <path>", "outside ...").
  using RefusalSink = std::function<void(const std::string& path, const std::string& reason)>;

  ConfinedTree();
  ~ConfinedTree();
  ConfinedTree(const ConfinedTree&) = delete;
  ConfinedTree& operator=(const ConfinedTree&) = delete;

  // The roots (with or without a trailing separator; empty ones are ignored) and where
  // refusals are told. Forgets the folders kept open.
  void SetRoots(const std::vector<std::string>& roots, RefusalSink sink);
  bool HasRoots() const;
  // True when the path is one of the roots or below one.
  bool IsInside(const std::string& path) const;

  // --- questions (a link met on the way counts as the entry: kLink) ---
  std::optional<TreeEntryKind> Kind(const std::string& path);
  std::vector<TreeEntry> List(const std::string& folder);
  bool Read(const std::string& path, std::string& content);
  std::optional<FileIdentity> Identity(const std::string& path);
  WriteProbe Probe(const std::string& path, const FileUseSnapshot& snapshot);
  // The first link met from the root down to the path itself; empty when there is none
  // (or the path is below no root).
  std::optional<std::string> FindLink(const std::string& path);

  // --- changes ---
  // One folder, its parent existing; true also when it exists already (not as a link).
  bool MakeFolder(const std::string& folder);
  bool RemoveEmptyFolder(const std::string& folder);
  // The whole file replaced at once through a temporary file beside it.
  bool WriteWhole(const std::string& path, std::string_view content, bool durable);
  // Appends to the file, creating it when missing. A cut-off append leaves a partial tail.
  bool Append(const std::string& path, std::string_view text, bool durable);
  // A file moved to another name; replace: a file of that name is replaced, else it
  // must be free. Never a folder or a link.
  bool Move(const std::string& from, const std::string& to, bool replace);
  // Deletes a file, or a link itself, never a folder. existed tells whether it was there.
  bool Delete(const std::string& path, bool& existed);
  // Copies the source (read through links only when it is below no root) to the target.
  bool Copy(const std::string& source, const std::string& target, bool replace);
  // A new file under a free name, or one that replaces a file (never a folder or a
  // link) when placed; empty when it cannot be made (a link on the way or at the name,
  // the name taken, the folder missing).
  std::unique_ptr<ConfinedNewFile> CreateNewFile(const std::string& path, bool replace);
  // Every change made through this tree since the last call, on the disk.
  bool FlushChanges();

  // --- for steps the system itself carries out on a path (a cabinet's file written by
  // the Setup API, a program started): true when nothing on the way to the path, the
  // path itself included, is a link; the folders on the way stay held (Windows) until
  // the hold ends.
  class Hold {
   public:
    virtual ~Hold() = default;
  };
  std::unique_ptr<Hold> HoldPath(const std::string& path, bool& clear);

  // Internal: the platform's state.
  struct State;

 private:
  std::unique_ptr<State> m_state;
};

}  // namespace platform
