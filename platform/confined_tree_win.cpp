// Windows backend of the confined tree: each folder on the way below a root is opened
// with FILE_FLAG_OPEN_REPARSE_POINT, its attributes read from the handle, and held
// without delete sharing while the step runs, so that it can be neither a reparse point
// nor swapped for one meanwhile; the step itself is the Win32 call on the full path,
// its last component checked the same way. Flushes are FlushFileBuffers of every file
// written or moved since the last one.
#include <windows.h>

#include <set>

#include "platform/confined_tree.h"
#include "platform/confined_tree_paths.h"
#include "platform/file_tree.h"
#include "platform/win_text.h"

namespace platform {

namespace {

// Carries out file and folder operations on paths held to a set of root folders, turning away
// those that pass through links. An operation takes the mutex, has Locate split the path and open
// its parent folders one by one, then checks the last component and makes the Win32 call while the
// Located result keeps those folder handles open. Calls that change the tree go through ForChange,
// which also reports refusals to the sink. Files written, appended to or moved without durability
// are remembered in pendingFiles until FlushChanges. With no roots set, the walk over the folders
// is skipped.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.m_handle) { other.m_handle = INVALID_HANDLE_VALUE; }
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // Without this test, moving a handle onto itself would close it in Reset and then keep
    // nothing.
    if (this != &other) {
      Reset();
      m_handle = other.m_handle;
      other.m_handle = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  ~UniqueHandle() { Reset(); }
  HANDLE Get() const { return m_handle; }
  // Both failure values count as empty, because Win32 calls differ: CreateFileW fails with
  // INVALID_HANDLE_VALUE, many others with null.
  explicit operator bool() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  void Reset() {
    if (*this) CloseHandle(m_handle);
    // Marks the handle as gone, so that a second Reset or the destructor does not close the same
    // number twice; by then the system may have given it to another object.
    m_handle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// From Locate, kFound only means that the way to the path is clear, not that the path exists;
// Final answers that for the last component. kRefused is a path that does not split below a root,
// kLink a reparse point on the way or at the end.
enum class Outcome { kFound, kMissing, kLink, kRefused, kError };

// Opened as the entry itself, sharing all but deletion: the entry cannot be renamed or
// removed while the handle is held.
UniqueHandle OpenEntry(const std::wstring& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, so the attributes read
  // from the handle are the link's own.
  return UniqueHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Windows reports a missing last component with the first code and a missing folder before it with
// the second; callers treat both as absence, not as an error.
bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::optional<TreeEntryKind> KindOfAttributes(DWORD attributes) {
  // Tested before the folder bit because a junction or folder link carries both: 0x400 | 0x10 =
  // 0x410 must come out as a link, or callers would walk into its target.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TreeEntryKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TreeEntryKind::kFolder;
  return TreeEntryKind::kFile;
}

// The entry's own attributes; empty when there is none.
std::optional<DWORD> AttributesOf(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

// Where a path ends up: the folders on the way, held, and the path itself.
struct Located {
  // Starts as kError, so an early return in Locate that sets nothing counts as a failure.
  Outcome outcome = Outcome::kError;
  // The handles close when this object goes, so it has to live until the Win32 call on the path is
  // done.
  std::vector<UniqueHandle> held;
  std::wstring path;
  // For kLink the folder that is a link; for kRefused the reason as text, which ForChange passes
  // to the sink as it stands.
  std::string link;
  bool isRoot = false;  // a root itself, taken as given
};

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 256 MiB: 600 MiB
    // is written as 256, 256 and 88. Empty data never enters the loop and succeeds.
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD done = 0;
    // A short write counts as a failure too; the bytes already written stay in the file, and the
    // callers that use a temporary file delete it.
    if (!WriteFile(file, bytes, chunk, &done, nullptr) || done != chunk) return false;
    bytes += done;
    size -= done;
  }
  return true;
}

bool ReadAll(HANDLE file, std::string& content) {
  content.clear();
  char buffer[65536];
  for (;;) {
    DWORD done = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &done, nullptr)) return false;
    // A successful read of zero bytes is the end of the file. When a later read fails instead,
    // content keeps what had arrived, so it is only of use when the result is true.
    if (done == 0) return true;
    content.append(buffer, done);
  }
}

std::wstring TemporaryName(const std::wstring& path) {
  // Process 1234 replacing a.txt writes a.txt.tmp~1234. The name stays in the target's folder, so
  // the final move is a rename within one volume and not a copy. It depends only on path and
  // process, so two replacements of one path in the same process share it.
  return path + L".tmp~" + std::to_wstring(GetCurrentProcessId());
}

}  // namespace

struct ConfinedTree::State {
  // Guards every member: the tree is shared by whichever threads change files.
  std::mutex mutex;
  // As NormalizeRoots returned them; empty means that paths are not confined.
  std::vector<std::string> roots;
  RefusalSink sink;
  // Keyed by the full path, so a file appended to many times is flushed once.
  std::set<std::wstring> pendingFiles;  // written or moved since the last flush

  // Runs with the mutex held, as its callers hold it: a sink that calls back into the tree would
  // try to lock the same non-recursive mutex again.
  void Refuse(const std::string& path, const std::string& reason) {
    if (sink) sink(path, reason);
  }

  // Checks the way to the path but not the path itself. The caller must hold the mutex and keep
  // the result until its own step is done.
  Located Locate(const std::string& path) {
    Located at;
    at.path = Wide(path);
    // Without roots nothing is opened and held stays empty; isRoot stays false, so Final still
    // refuses a link as the last component.
    if (roots.empty()) {
      at.outcome = Outcome::kFound;
      return at;
    }
    confined::BelowRoot below;
    const confined::SplitOutcome split = confined::SplitBelowRoot(roots, path, below);
    if (split != confined::SplitOutcome::kBelow) {
      at.outcome = Outcome::kRefused;
      at.link = split == confined::SplitOutcome::kOutside ? "below none of the updater's folders"
                                                          : "not a plain path (\".\" or \"..\")";
      return at;
    }
    const std::string& root = roots[below.root];
    // No components below the root means the root was named itself; it may be a link, since
    // whoever set the roots chose it.
    at.isRoot = below.components.empty();
    // Opens the prefixes shorter than the whole path: with three components i is 1 and 2, and the
    // last is left to the caller, as it may be missing or be about to be created.
    for (std::size_t i = 1; i < below.components.size(); ++i) {
      const std::string folder = confined::JoinBelowRoot(root, below.components, i);
      UniqueHandle handle = OpenEntry(Wide(folder));
      if (!handle) {
        at.outcome = IsMissing(GetLastError()) ? Outcome::kMissing : Outcome::kError;
        return at;
      }
      // Asked by name as well: Wine shows a host's symbolic link to a folder as a
      // reparse point only there, not in the information of the handle. The handle
      // keeps the name on this entry meanwhile.
      BY_HANDLE_FILE_INFORMATION info{};
      const std::optional<DWORD> named = AttributesOf(Wide(folder));
      // Returns with the initial kError, since a folder whose attributes cannot be read cannot be
      // judged.
      if (!GetFileInformationByHandle(handle.Get(), &info) || !named) return at;
      // One source naming it a reparse point is enough, hence the two sets of attributes are
      // combined.
      if ((info.dwFileAttributes | *named) & FILE_ATTRIBUTE_REPARSE_POINT) {
        at.outcome = Outcome::kLink;
        at.link = folder;
        return at;
      }
      // A file in the middle of a path is an error, not a missing entry, so Delete does not report
      // success for it.
      if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return at;
      // Earlier handles stay open while deeper folders are opened, so the whole chain is held once
      // the loop ends.
      at.held.push_back(std::move(handle));
    }
    at.outcome = Outcome::kFound;
    return at;
  }

  // Locate for steps that change something, for the source of a copy and for holds. Only links and
  // refused paths are reported; missing folders and errors are ordinary results. Kind, Read and
  // the other queries call Locate directly and stay silent about the way.
  Located ForChange(const std::string& path) {
    Located at = Locate(path);
    if (at.outcome == Outcome::kLink) Refuse(path, "a link on the way: " + at.link);
    if (at.outcome == Outcome::kRefused) Refuse(path, at.link);
    return at;
  }

  // The path's own entry, refused when it is a reparse point (a root itself is taken
  // as it is).
  Outcome Final(const Located& at, const std::string& path, DWORD& attributes) {
    // attributes is written only when the entry exists, so callers may read it only after kFound.
    // GetLastError has to follow at once, before another call replaces the code.
    const std::optional<DWORD> found = AttributesOf(at.path);
    if (!found) return IsMissing(GetLastError()) ? Outcome::kMissing : Outcome::kError;
    attributes = *found;
    if (!at.isRoot && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      Refuse(path, "a link: " + path);
      return Outcome::kLink;
    }
    return Outcome::kFound;
  }
};

namespace {

// A new file created under its name (or under a temporary one, when it replaces a
// file), deleted again when never placed.
class CNewFile : public ConfinedNewFile {
 public:
  // Takes over the folder handles in at as well, so they stay open for the life of the new file.
  // The state is held by reference: the tree must outlive this object.
  CNewFile(ConfinedTree::State& state, Located at, UniqueHandle file, std::wstring written)
      : m_state(state), m_at(std::move(at)), m_file(std::move(file)), m_written(std::move(written)) {}
  ~CNewFile() override {
    // The file was opened without any sharing, so it must be closed before it can be deleted by
    // name.
    m_file.Reset();
    if (!m_placed) DeleteFileW(m_written.c_str());
  }
  bool Write(const void* data, std::size_t size) override { return WriteAll(m_file.Get(), data, size); }
  // Does not look at the results of earlier writes; the caller must check them first, as Copy
  // does. After a failed move the file is already closed, so writing is over, but Place may be
  // called again.
  bool Place() override {
    if (m_placed) return true;
    m_file.Reset();
    // Both names are equal when nothing is to be replaced: the file already has its final name and
    // needs no move.
    if (m_written != m_at.path && !MoveFileExW(m_written.c_str(), m_at.path.c_str(), MOVEFILE_REPLACE_EXISTING))
      return false;
    m_placed = true;
    std::lock_guard lock(m_state.mutex);
    // The content was not flushed here, so the next FlushChanges has to do it.
    m_state.pendingFiles.insert(m_at.path);
    return true;
  }

 private:
  ConfinedTree::State& m_state;
  Located m_at;
  UniqueHandle m_file;
  std::wstring m_written;
  bool m_placed = false;
};

class CHold : public ConfinedTree::Hold {
 public:
  // Owning the handles is all it does: they stay open until the caller destroys the object.
  explicit CHold(std::vector<UniqueHandle> held) : m_held(std::move(held)) {}

 private:
  std::vector<UniqueHandle> m_held;
};

}  // namespace

ConfinedTree::ConfinedTree() : m_state(std::make_unique<State>()) {}
ConfinedTree::~ConfinedTree() = default;

void ConfinedTree::SetRoots(const std::vector<std::string>& roots, RefusalSink sink) {
  std::lock_guard lock(m_state->mutex);
  // Roots and sink change under one lock, so no operation sees new roots with the old sink. Files
  // still pending from before stay pending.
  m_state->roots = confined::NormalizeRoots(roots);
  m_state->sink = std::move(sink);
}

bool ConfinedTree::HasRoots() const {
  std::lock_guard lock(m_state->mutex);
  return !m_state->roots.empty();
}

// Decided from the text of the path alone: no folder is opened, so a link on the way does not
// matter here.
bool ConfinedTree::IsInside(const std::string& path) const {
  std::lock_guard lock(m_state->mutex);
  confined::BelowRoot below;
  return confined::SplitBelowRoot(m_state->roots, path, below) == confined::SplitOutcome::kBelow;
}

std::optional<TreeEntryKind> ConfinedTree::Kind(const std::string& path) {
  std::lock_guard lock(m_state->mutex);
  const Located at = m_state->Locate(path);
  // A link on the way answers for the whole path, since what lies behind it is not looked at.
  if (at.outcome == Outcome::kLink) return TreeEntryKind::kLink;
  if (at.outcome != Outcome::kFound) return std::nullopt;
  const std::optional<DWORD> attributes = AttributesOf(at.path);
  if (!attributes) return std::nullopt;
  // A root that is a link to a folder counts as a folder; KindOfAttributes would call it a link.
  if (at.isRoot && (*attributes & FILE_ATTRIBUTE_DIRECTORY)) return TreeEntryKind::kFolder;
  return KindOfAttributes(*attributes);
}

std::vector<TreeEntry> ConfinedTree::List(const std::string& folder) {
  std::lock_guard lock(m_state->mutex);
  const Located at = m_state->Locate(folder);
  DWORD attributes = 0;
  // A missing, refused or non-folder path gives the same empty list as an empty folder; callers
  // that must tell them apart have to ask Kind.
  if (at.outcome != Outcome::kFound || m_state->Final(at, folder, attributes) != Outcome::kFound ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return {};
  // The way to it and the folder itself are checked above: its listing is the plain one.
  return ListFolderEntries(Narrow(at.path));
}

bool ConfinedTree::Read(const std::string& path, std::string& content) {
  std::lock_guard lock(m_state->mutex);
  const Located at = m_state->Locate(path);
  if (at.outcome != Outcome::kFound) return false;
  // The flag opens a link itself, so that the attribute test below sees and rejects it. For a root
  // the flag is left out, and the link is followed to its target.
  UniqueHandle file(CreateFileW(at.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, at.isRoot ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    return false;
  return ReadAll(file.Get(), content);
}

std::optional<FileIdentity> ConfinedTree::Identity(const std::string& path) {
  std::lock_guard lock(m_state->mutex);
  const Located at = m_state->Locate(path);
  if (at.outcome != Outcome::kFound) return std::nullopt;
  const UniqueHandle file = OpenEntry(at.path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    return std::nullopt;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  const auto join = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  return FileIdentity{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                      join(info.nFileSizeHigh, info.nFileSizeLow),
                      static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

// The use snapshot is not needed here: the answer comes from trying to open the file. Links count
// as in use, which keeps callers from taking them for writable.
WriteProbe ConfinedTree::Probe(const std::string& path, const FileUseSnapshot&) {
  std::lock_guard lock(m_state->mutex);
  const Located at = m_state->Locate(path);
  if (at.outcome == Outcome::kLink) return WriteProbe::kInUse;
  if (at.outcome != Outcome::kFound) return WriteProbe::kMissing;
  const std::optional<DWORD> attributes = AttributesOf(at.path);
  if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY)) return WriteProbe::kMissing;
  if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) return WriteProbe::kInUse;
  // Asks for writing with no sharing at all, so the open fails while another handle has the file
  // open for reading or writing. OPEN_EXISTING neither creates nor truncates, so the content stays
  // as it is.
  HANDLE file = CreateFileW(at.path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // Failures other than absence, such as denied access, come out as in use as well.
  if (file == INVALID_HANDLE_VALUE) return IsMissing(GetLastError()) ? WriteProbe::kMissing : WriteProbe::kInUse;
  CloseHandle(file);
  return WriteProbe::kWritable;
}

// Gives the first link met from the root downwards, or the path itself when only its last
// component is one. Missing and refused paths give nothing, just like clear ones, and so do all
// paths while no roots are set.
std::optional<std::string> ConfinedTree::FindLink(const std::string& path) {
  std::lock_guard lock(m_state->mutex);
  if (m_state->roots.empty()) return std::nullopt;
  const Located at = m_state->Locate(path);
  if (at.outcome == Outcome::kLink) return at.link;
  if (at.outcome != Outcome::kFound || at.isRoot) return std::nullopt;
  const std::optional<DWORD> attributes = AttributesOf(at.path);
  if (attributes && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  return std::nullopt;
}

// Creates the last component only; a missing parent makes it fail, so callers build deep paths
// from the top down.
bool ConfinedTree::MakeFolder(const std::string& folder) {
  std::lock_guard lock(m_state->mutex);
  const Located at = m_state->ForChange(folder);
  if (at.outcome != Outcome::kFound) return false;
  if (CreateDirectoryW(at.path.c_str(), nullptr)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  DWORD attributes = 0;
  // An existing folder is as good as a new one, but a file or a link under that name is not.
  return m_state->Final(at, folder, attributes) == Outcome::kFound && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ConfinedTree::RemoveEmptyFolder(const std::string& folder) {
  std::lock_guard lock(m_state->mutex);
  const Located at = m_state->ForChange(folder);
  if (at.outcome != Outcome::kFound) return false;
  DWORD attributes = 0;
  if (m_state->Final(at, folder, attributes) != Outcome::kFound || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Win32 itself refuses a folder that still has entries. A missing folder is a failure here,
  // unlike in Delete.
  return RemoveDirectoryW(at.path.c_str()) != 0;
}

namespace {

// A temporary file beside the target, filled, then moved over it.
template <typename Fill>
bool ReplaceWhole(ConfinedTree::State& state, const std::string& path, bool durable, Fill fill) {
  // The caller holds the mutex already; locking it again here would deadlock.
  const Located at = state.ForChange(path);
  if (at.outcome != Outcome::kFound) return false;
  DWORD attributes = 0;
  const Outcome final = state.Final(at, path, attributes);
  // A missing target passes, as the move then simply creates it; links, folders and errors stop
  // before anything is written.
  if (final == Outcome::kLink || final == Outcome::kError ||
      (final == Outcome::kFound && (attributes & FILE_ATTRIBUTE_DIRECTORY)))
    return false;
  const std::wstring temporary = TemporaryName(at.path);
  DeleteFileW(temporary.c_str());  // left by an earlier process of this number
  // CREATE_NEW fails when the name still exists, for instance when the old file could not be
  // deleted because it is in use.
  UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  if (!file) return false;
  // Flushed before the move, so that the target's name never stands for content that is not on the
  // disk yet.
  bool written = fill(file.Get()) && (!durable || FlushFileBuffers(file.Get()));
  // Opened without sharing, the file could not be renamed while this handle is open.
  file.Reset();
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  // Until the move succeeds the old target is untouched; a failure costs only the temporary file.
  if (!written || !MoveFileExW(temporary.c_str(), at.path.c_str(), flags)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  if (!durable) state.pendingFiles.insert(at.path);
  return true;
}

}  // namespace

bool ConfinedTree::WriteWhole(const std::string& path, std::string_view content, bool durable) {
  std::lock_guard lock(m_state->mutex);
  return ReplaceWhole(*m_state, path, durable,
                      [&](HANDLE file) { return WriteAll(file, content.data(), content.size()); });
}

bool ConfinedTree::Append(const std::string& path, std::string_view text, bool durable) {
  std::lock_guard lock(m_state->mutex);
  const Located at = m_state->ForChange(path);
  if (at.outcome != Outcome::kFound) return false;
  // Append access puts each write at the end of the file, and OPEN_ALWAYS creates a missing one.
  // The file is not replaced as a whole, so a failed write can leave part of the text behind.
  UniqueHandle file(CreateFileW(at.path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.Get(), &info)) return false;
  // Checked after the open and before the first byte, both by handle and by name as in Locate; the
  // flag above made sure a link's target was not opened.
  if ((info.dwFileAttributes | AttributesOf(at.path).value_or(0)) & FILE_ATTRIBUTE_REPARSE_POINT) {
    m_state->Refuse(path, "a link: " + path);
    return false;
  }
  if (!WriteAll(file.Get(), text.data(), text.size()) || (durable && !FlushFileBuffers(file.Get()))) return false;
  if (!durable) m_state->pendingFiles.insert(at.path);
  return true;
}

bool ConfinedTree::Move(const std::string& from, const std::string& to, bool replace) {
  std::lock_guard lock(m_state->mutex);
  const Located source = m_state->ForChange(from);
  if (source.outcome != Outcome::kFound) return false;
  // Both results live until the end, so the folders on both ways are held during the move.
  const Located target = m_state->ForChange(to);
  if (target.outcome != Outcome::kFound) return false;
  DWORD attributes = 0;
  // Only files are moved. The source's attributes are tested here because the next Final writes
  // into the same variable.
  if (m_state->Final(source, from, attributes) != Outcome::kFound || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  const Outcome taken = m_state->Final(target, to, attributes);
  if (taken == Outcome::kLink || taken == Outcome::kError) return false;
  if (taken == Outcome::kFound && (!replace || (attributes & FILE_ATTRIBUTE_DIRECTORY))) return false;
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
  // and a delete.
  if (!MoveFileExW(source.path.c_str(), target.path.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return false;
  // The unflushed content now lies under the new name, so the pending entry moves along. The
  // target is added even when the source was not pending.
  m_state->pendingFiles.erase(source.path);
  m_state->pendingFiles.insert(target.path);
  return true;
}

// Success means that the path is gone afterwards; existed tells whether there was anything to
// delete. A link as the last component may be deleted, unlike in the other changing calls, while a
// link on the way still stops it.
bool ConfinedTree::Delete(const std::string& path, bool& existed) {
  std::lock_guard lock(m_state->mutex);
  existed = false;
  const Located at = m_state->ForChange(path);
  if (at.outcome == Outcome::kMissing) return true;
  if (at.outcome != Outcome::kFound) return false;
  const std::optional<DWORD> attributes = AttributesOf(at.path);
  if (!attributes) return IsMissing(GetLastError());
  existed = true;
  m_state->pendingFiles.erase(at.path);
  if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link to a folder (a junction too) is removed as a folder entry: the link goes,
    // what it points to stays.
    if (*attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(at.path.c_str()) != 0;
    return DeleteFileW(at.path.c_str()) != 0;
  }
  // Real folders are left to RemoveEmptyFolder.
  if (*attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // A file that vanished between the look and the call has reached the wanted state too.
  return DeleteFileW(at.path.c_str()) != 0 || IsMissing(GetLastError());
}

bool ConfinedTree::Copy(const std::string& source, const std::string& target, bool replace) {
  // The whole file passes through memory, so the source is closed before the target is opened.
  std::string content;
  {
    // This block ends before the target is written because CreateNewFile takes the same mutex
    // itself.
    std::lock_guard lock(m_state->mutex);
    confined::BelowRoot below;
    // A source outside the roots may be copied in; it is opened without the link flag, so links to
    // it are followed. A source inside is held to the same rules as other paths.
    const bool inside = !m_state->roots.empty() &&
                        confined::SplitBelowRoot(m_state->roots, source, below) == confined::SplitOutcome::kBelow;
    DWORD flags = 0;
    if (inside) {
      const Located at = m_state->ForChange(source);
      if (at.outcome != Outcome::kFound) return false;
      flags = FILE_FLAG_OPEN_REPARSE_POINT;
    }
    UniqueHandle file(CreateFileW(Wide(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, flags, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.Get(), &info)) return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      m_state->Refuse(source, "a link: " + source);
      return false;
    }
    if (!ReadAll(file.Get(), content)) return false;
  }
  if (!replace) {
    // Fails when the target exists. If writing or placing fails, the destructor of the new file
    // deletes what was begun.
    std::unique_ptr<ConfinedNewFile> file = CreateNewFile(target, false);
    return file && file->Write(content.data(), content.size()) && file->Place();
  }
  std::lock_guard lock(m_state->mutex);
  // Not durable, so the target becomes pending until FlushChanges.
  return ReplaceWhole(*m_state, target, false,
                      [&](HANDLE file) { return WriteAll(file, content.data(), content.size()); });
}

std::unique_ptr<ConfinedNewFile> ConfinedTree::CreateNewFile(const std::string& path, bool replace) {
  std::lock_guard lock(m_state->mutex);
  Located at = m_state->ForChange(path);
  if (at.outcome != Outcome::kFound) return nullptr;
  DWORD attributes = 0;
  const Outcome taken = m_state->Final(at, path, attributes);
  if (taken == Outcome::kLink || taken == Outcome::kError) return nullptr;
  if (taken == Outcome::kFound && (!replace || (attributes & FILE_ATTRIBUTE_DIRECTORY))) return nullptr;
  // Without replacing, the file appears under its final name at once; with it, the old file stays
  // in place until Place moves the new one over it.
  const std::wstring written = replace ? TemporaryName(at.path) : at.path;
  if (replace) DeleteFileW(written.c_str());
  // CREATE_NEW also covers a file that appeared since the check above: it is not overwritten, the
  // call fails.
  UniqueHandle file(CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return nullptr;
  // at moves into the object with its folder handles, which therefore stay open after the mutex is
  // released.
  return std::make_unique<CNewFile>(*m_state, std::move(at), std::move(file), written);
}

bool ConfinedTree::FlushChanges() {
  std::lock_guard lock(m_state->mutex);
  bool flushed = true;
  for (const std::wstring& path : m_state->pendingFiles) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) continue;  // gone meanwhile: nothing to flush
    // One failed flush does not stop the others; the result covers them all.
    if (!FlushFileBuffers(file.Get())) flushed = false;
  }
  // Emptied even after a failure, so a failed flush is reported once and not tried again by the
  // next call.
  m_state->pendingFiles.clear();
  return flushed;
}

std::unique_ptr<ConfinedTree::Hold> ConfinedTree::HoldPath(const std::string& path, bool& clear) {
  std::lock_guard lock(m_state->mutex);
  Located at = m_state->ForChange(path);
  DWORD attributes = 0;
  // Clear means that the way was found and the last component is not a link; it may still be
  // missing. A hold comes back in either case, so callers have to look at clear and not at the
  // pointer.
  clear = at.outcome == Outcome::kFound && m_state->Final(at, path, attributes) != Outcome::kLink;
  return std::make_unique<CHold>(std::move(at.held));
}

}  // namespace platform
