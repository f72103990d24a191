// Linux backend of the confined tree: walks with openat(O_PATH | O_DIRECTORY |
// O_NOFOLLOW) from each root, acts on the last folder's descriptor, keeps the folders
// it walked open for the next steps, and flushes with fsync or syncfs.
#include "platform/confined_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/confined_tree_paths.h"

namespace platform {

namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~UniqueFd() { Reset(); }
  int Get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

// How many walked folders stay open; past that they are all closed and walked anew.
constexpr std::size_t kOpenFolders = 64;
// Up to this many files and folders waiting for a flush are flushed one by one; more
// are flushed with their whole file system at once.
constexpr std::size_t kFlushOneByOne = 16;

enum class Outcome { kFound, kMissing, kLink, kRefused, kError };

// Where a path ends up: the folder holding its last component, and that name.
struct Located {
  Outcome outcome = Outcome::kError;
  UniqueFd folder;
  std::string name;
  std::string folderKey;  // the folder's path, for the open folders and the flushes
  std::string link;       // the link met, for kLink
  int root = -1;          // -1: the path is used as given
  bool isRoot = false;    // the path is a root itself, which is followed as given
};

// The flags that look at the entry itself, not at what a link there points to.
int StatFlags(const Located& at) { return at.isRoot ? 0 : AT_SYMLINK_NOFOLLOW; }
int OpenFlags(const Located& at) { return at.isRoot ? 0 : O_NOFOLLOW; }

// fsync of a folder whose descriptor was opened for a path only.
bool SyncFolder(int pathFd) {
  const int fd = ::openat(pathFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

// The temporary name of a whole-file write: beside the file, never taken over from
// another file (O_EXCL), so that nothing of that name is ever overwritten.
std::string TemporaryName(const std::string& name, int attempt) {
  return name + ".tmp~" + std::to_string(::getpid()) + (attempt ? "." + std::to_string(attempt) : "");
}

// A folder kept open is still in the tree: a deleted one has no links left. (One moved
// elsewhere is not noticed; whoever can move it there could write there too.)
bool IsAlive(int folder) {
  struct stat info {};
  return ::fstat(folder, &info) == 0 && info.st_nlink > 0;
}

bool IsLink(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

std::string ParentOf(const std::string& path, std::string& name) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.find_last_of('/');
  if (slash == std::string::npos) {
    name = trimmed;
    return ".";
  }
  name = trimmed.substr(slash + 1);
  return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::optional<TreeEntryKind> KindOfStat(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return TreeEntryKind::kLink;
  if (S_ISDIR(info.st_mode)) return TreeEntryKind::kFolder;
  return TreeEntryKind::kFile;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReadAll(int fd, std::string& content) {
  content.clear();
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

bool CopyData(int from, int to) {
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    break;  // copy by hand where the kernel will not
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!WriteAll(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace

struct ConfinedTree::State {
  // Guards every member: the tree is shared by whichever threads change files.
  std::mutex mutex;
  std::vector<std::string> roots;
  RefusalSink sink;
  std::vector<UniqueFd> rootFolders;  // opened on first use
  std::unordered_map<std::string, UniqueFd> open;  // walked folders by path
  // What waits for FlushChanges: the files and folders, until there are too many to
  // name; and the file systems (as a folder on each) in any case.
  std::set<std::string> pendingFiles, pendingFolders;
  bool manyPending = false;
  std::map<dev_t, UniqueFd> pendingVolumes;

  void Refuse(const std::string& path, const std::string& reason) {
    if (sink) sink(path, reason);
  }

  // A root deleted and made again is opened anew.
  int RootFolder(std::size_t index) {
    if (!rootFolders[index] || !IsAlive(rootFolders[index].Get()))
      rootFolders[index].Reset(::open(roots[index].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return rootFolders[index].Get();
  }

  void Forget(const std::string& folder) {
    for (auto it = open.begin(); it != open.end();) {
      const std::string& key = it->first;
      if (key == folder || (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
                            key[folder.size()] == '/'))
        it = open.erase(it);
      else
        ++it;
    }
  }

  // Walks to the folder that holds the path's last component.
  Located Locate(const std::string& path) {
    Located at;
    if (roots.empty()) {
      const std::string folder = ParentOf(path, at.name);
      at.folder.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      at.folderKey = folder;
      at.outcome = at.folder ? Outcome::kFound : Outcome::kMissing;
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
    at.root = static_cast<int>(below.root);
    const std::string& root = roots[below.root];
    if (below.components.empty()) {
      // The root itself, as given.
      const std::string folder = ParentOf(root, at.name);
      at.folder.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      at.folderKey = folder;
      at.isRoot = true;
      at.outcome = at.folder ? Outcome::kFound : Outcome::kMissing;
      return at;
    }
    const int rootFd = RootFolder(below.root);
    if (rootFd < 0) {
      at.outcome = Outcome::kMissing;
      return at;
    }
    int current = rootFd;
    std::string key = root;
    const std::size_t folders = below.components.size() - 1;
    // From the deepest folder on the way that is open still, usually the holder itself.
    std::size_t start = 0;
    for (std::size_t depth = folders; depth > 0; --depth) {
      std::string candidate = confined::JoinBelowRoot(root, below.components, depth);
      const auto found = open.find(candidate);
      if (found == open.end()) continue;
      if (!IsAlive(found->second.Get())) {
        open.erase(found);
        continue;
      }
      current = found->second.Get();
      key = std::move(candidate);
      start = depth;
      break;
    }
    for (std::size_t i = start; i < folders; ++i) {
      const std::string& component = below.components[i];
      key = confined::JoinBelowRoot(root, below.components, i + 1);
      UniqueFd next(::openat(current, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) {
        if (errno == ENOENT) {
          at.outcome = Outcome::kMissing;
        } else if (IsLink(current, component)) {
          at.outcome = Outcome::kLink;
          at.link = key;
        } else {
          at.outcome = Outcome::kError;
        }
        return at;
      }
      if (open.size() >= kOpenFolders) open.clear();  // current is used no more
      current = next.Get();
      open.emplace(key, std::move(next));
    }
    at.folder.Reset(::fcntl(current, F_DUPFD_CLOEXEC, 0));
    at.folderKey = key;
    at.name = below.components.back();
    at.outcome = at.folder ? Outcome::kFound : Outcome::kError;
    return at;
  }

  // For a change: the located folder, or empty after telling why (a refusal, a link).
  Located ForChange(const std::string& path) {
    Located at = Locate(path);
    if (at.outcome == Outcome::kLink) Refuse(path, "a link on the way: " + at.link);
    if (at.outcome == Outcome::kRefused) Refuse(path, at.link);
    return at;
  }

  // A question: a link on the way is the entry's kind.
  Located ForQuestion(const std::string& path) { return Locate(path); }

  void NoteChange(const Located& at, const std::string& file) {
    if (!manyPending) {
      if (!file.empty()) pendingFiles.insert(file);
      pendingFolders.insert(at.folderKey);
      manyPending = pendingFiles.size() + pendingFolders.size() > kFlushOneByOne;
    }
    struct stat info {};
    if (::fstat(at.folder.Get(), &info) != 0 || pendingVolumes.count(info.st_dev)) return;
    // syncfs wants a descriptor opened for reading, not one for a path only.
    pendingVolumes.emplace(info.st_dev, UniqueFd(::openat(at.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  }

  // The final name, refused when it is a link. Gives its stat when it exists.
  Outcome Final(const Located& at, const std::string& path, struct stat& info) {
    if (::fstatat(at.folder.Get(), at.name.c_str(), &info, StatFlags(at)) != 0)
      return errno == ENOENT ? Outcome::kMissing : Outcome::kError;
    if (S_ISLNK(info.st_mode)) {
      Refuse(path, "a link: " + path);
      return Outcome::kLink;
    }
    return Outcome::kFound;
  }
};

namespace {

// An unnamed file (O_TMPFILE) linked into its folder when placed, or, where the file
// system has none, a file created under its name (under a temporary one when it is to
// replace a file) and deleted when never placed.
class CNewFile : public ConfinedNewFile {
 public:
  CNewFile(ConfinedTree::State& state, Located at, UniqueFd file, std::string temporary, bool replace,
           std::string path)
      : m_state(state), m_at(std::move(at)), m_file(std::move(file)), m_temporary(std::move(temporary)),
        m_replace(replace), m_path(std::move(path)) {}
  ~CNewFile() override {
    if (m_placed) return;
    if (!m_temporary.empty()) ::unlinkat(m_at.folder.Get(), m_temporary.c_str(), 0);
  }
  bool Write(const void* data, std::size_t size) override { return WriteAll(m_file.Get(), data, size); }
  bool Place() override {
    if (m_placed) return true;
    const int folder = m_at.folder.Get();
    if (m_temporary.empty()) {
      // Linked under the name itself, or under a temporary one that is renamed over it.
      const std::string name = m_replace ? TemporaryName(m_at.name, 0) : m_at.name;
      if (!Link(name)) return false;
      if (m_replace) m_temporary = name;
    }
    if (::close(m_file.Release()) != 0) return false;
    if (m_temporary != m_at.name && !m_temporary.empty() &&
        ::renameat(folder, m_temporary.c_str(), folder, m_at.name.c_str()) != 0)
      return false;
    m_placed = true;
    std::lock_guard lock(m_state.mutex);
    m_state.NoteChange(m_at, m_path);
    return true;
  }

 private:
  bool Link(const std::string& name) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_file.Get());
    if (::linkat(AT_FDCWD, self, m_at.folder.Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    return errno == ENOENT && ::linkat(m_file.Get(), "", m_at.folder.Get(), name.c_str(), AT_EMPTY_PATH) == 0;
  }

  ConfinedTree::State& m_state;
  Located m_at;
  UniqueFd m_file;
  std::string m_temporary;  // the name it has in the folder before it is placed, if any
  bool m_replace;
  std::string m_path;
  bool m_placed = false;
};

}  // namespace

ConfinedTree::ConfinedTree() : m_state(std::make_unique<State>()) {}
ConfinedTree::~ConfinedTree() = default;

void ConfinedTree::SetRoots(const std::vector<std::string>& roots, RefusalSink sink) {
  std::lock_guard lock(m_state->mutex);
  m_state->roots = confined::NormalizeRoots(roots);
  m_state->sink = std::move(sink);
  m_state->rootFolders.clear();
  m_state->rootFolders.resize(m_state->roots.size());
  m_state->open.clear();
}

bool ConfinedTree::HasRoots() const {
  std::lock_guard lock(m_state->mutex);
  return !m_state->roots.empty();
}

bool ConfinedTree::IsInside(const std::string& path) const {
  std::lock_guard lock(m_state->mutex);
  confined::BelowRoot below;
  return confined::SplitBelowRoot(m_state->roots, path, below) == confined::SplitOutcome::kBelow;
}

std::optional<TreeEntryKind> ConfinedTree::Kind(const std::string& path) {
  std::lock_guard lock(m_state->mutex);
  Located at = m_state->ForQuestion(path);
  if (at.outcome == Outcome::kLink) return TreeEntryKind::kLink;
  if (at.outcome != Outcome::kFound) return std::nullopt;
  struct stat info {};
  if (::fstatat(at.folder.Get(), at.name.c_str(), &info, StatFlags(at)) != 0) return std::nullopt;
  return KindOfStat(info);
}

std::vector<TreeEntry> ConfinedTree::List(const std::string& folder) {
  std::vector<TreeEntry> entries;
  UniqueFd fd;
  {
    std::lock_guard lock(m_state->mutex);
    Located at = m_state->ForQuestion(folder);
    if (at.outcome != Outcome::kFound) return entries;
    fd.Reset(::openat(at.folder.Get(), at.name.c_str(), O_RDONLY | O_DIRECTORY | OpenFlags(at) | O_CLOEXEC));
  }
  if (!fd) return entries;
  DIR* dir = ::fdopendir(fd.Get());
  if (!dir) return entries;
  const int dirFd = fd.Release();
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({entry->d_name, *KindOfStat(info)});
  }
  ::closedir(dir);
  return entries;
}

bool ConfinedTree::Read(const std::string& path, std::string& content) {
  UniqueFd fd;
  {
    std::lock_guard lock(m_state->mutex);
    Located at = m_state->ForQuestion(path);
    if (at.outcome != Outcome::kFound) return false;
    fd.Reset(::openat(at.folder.Get(), at.name.c_str(), O_RDONLY | OpenFlags(at) | O_CLOEXEC));
  }
  return fd && ReadAll(fd.Get(), content);
}

std::optional<FileIdentity> ConfinedTree::Identity(const std::string& path) {
  std::lock_guard lock(m_state->mutex);
  Located at = m_state->ForQuestion(path);
  struct stat info {};
  if (at.outcome != Outcome::kFound || ::fstatat(at.folder.Get(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode))
    return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

WriteProbe ConfinedTree::Probe(const std::string& path, const FileUseSnapshot& snapshot) {
  std::lock_guard lock(m_state->mutex);
  Located at = m_state->ForQuestion(path);
  if (at.outcome == Outcome::kLink) return WriteProbe::kInUse;  // not ours to write
  struct stat info {};
  if (at.outcome != Outcome::kFound || ::fstatat(at.folder.Get(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISDIR(info.st_mode))
    return WriteProbe::kMissing;
  if (S_ISLNK(info.st_mode)) return WriteProbe::kInUse;
  if (snapshot.Holds(info.st_dev, info.st_ino)) return WriteProbe::kInUse;
  const int fd = ::openat(at.folder.Get(), at.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? WriteProbe::kMissing : WriteProbe::kInUse;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked ? WriteProbe::kInUse : WriteProbe::kWritable;
}

std::optional<std::string> ConfinedTree::FindLink(const std::string& path) {
  std::lock_guard lock(m_state->mutex);
  if (m_state->roots.empty()) return std::nullopt;
  Located at = m_state->ForQuestion(path);
  if (at.outcome == Outcome::kLink) return at.link;
  if (at.outcome == Outcome::kFound && at.root >= 0 && !at.isRoot && IsLink(at.folder.Get(), at.name)) return path;
  return std::nullopt;
}

bool ConfinedTree::MakeFolder(const std::string& folder) {
  std::lock_guard lock(m_state->mutex);
  Located at = m_state->ForChange(folder);
  if (at.outcome != Outcome::kFound) return false;
  if (::mkdirat(at.folder.Get(), at.name.c_str(), 0755) == 0) {
    m_state->NoteChange(at, {});
    return true;
  }
  if (errno != EEXIST) return false;
  struct stat info {};
  if (m_state->Final(at, folder, info) != Outcome::kFound) return false;
  return S_ISDIR(info.st_mode);
}

bool ConfinedTree::RemoveEmptyFolder(const std::string& folder) {
  std::lock_guard lock(m_state->mutex);
  Located at = m_state->ForChange(folder);
  if (at.outcome != Outcome::kFound) return false;
  struct stat info {};
  if (::fstatat(at.folder.Get(), at.name.c_str(), &info, StatFlags(at)) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (::unlinkat(at.folder.Get(), at.name.c_str(), AT_REMOVEDIR) != 0) return false;
  if (at.isRoot) m_state->open.clear();
  m_state->Forget(at.folderKey == "/" ? "/" + at.name : at.folderKey + "/" + at.name);
  m_state->NoteChange(at, {});
  return true;
}

namespace {

// Writes a temporary file beside the target with the content that fill writes, then
// renames it over the target.
template <typename Fill>
bool ReplaceWhole(ConfinedTree::State& state, const std::string& path, bool durable, Fill fill) {
  Located at = state.ForChange(path);
  if (at.outcome != Outcome::kFound) return false;
  struct stat info {};
  const Outcome final = state.Final(at, path, info);
  if (final == Outcome::kLink || final == Outcome::kError || (final == Outcome::kFound && S_ISDIR(info.st_mode)))
    return false;
  std::string temporary;
  UniqueFd file;
  for (int attempt = 0; attempt < 8 && !file; ++attempt) {
    temporary = TemporaryName(at.name, attempt);
    file.Reset(::openat(at.folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file && errno != EEXIST) return false;
  }
  if (!file) return false;
  bool written = fill(file.Get()) && (!durable || ::fsync(file.Get()) == 0);
  written = ::close(file.Release()) == 0 && written;
  if (!written || ::renameat(at.folder.Get(), temporary.c_str(), at.folder.Get(), at.name.c_str()) != 0) {
    ::unlinkat(at.folder.Get(), temporary.c_str(), 0);
    return false;
  }
  if (durable) return SyncFolder(at.folder.Get());
  state.NoteChange(at, path);
  return true;
}

}  // namespace

bool ConfinedTree::WriteWhole(const std::string& path, std::string_view content, bool durable) {
  std::lock_guard lock(m_state->mutex);
  return ReplaceWhole(*m_state, path, durable,
                      [&](int fd) { return WriteAll(fd, content.data(), content.size()); });
}

bool ConfinedTree::Append(const std::string& path, std::string_view text, bool durable) {
  std::lock_guard lock(m_state->mutex);
  Located at = m_state->ForChange(path);
  if (at.outcome != Outcome::kFound) return false;
  bool created = true;
  UniqueFd file(::openat(at.folder.Get(), at.name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0644));
  if (!file && errno == EEXIST) {
    created = false;
    file.Reset(::openat(at.folder.Get(), at.name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!file) {
    if (errno == ELOOP) m_state->Refuse(path, "a link: " + path);
    return false;
  }
  bool written = WriteAll(file.Get(), text.data(), text.size()) && (!durable || ::fdatasync(file.Get()) == 0);
  written = ::close(file.Release()) == 0 && written;
  if (!written) return false;
  if (durable && created) return SyncFolder(at.folder.Get());
  if (!durable) m_state->NoteChange(at, path);
  return true;
}

bool ConfinedTree::Move(const std::string& from, const std::string& to, bool replace) {
  std::lock_guard lock(m_state->mutex);
  Located source = m_state->ForChange(from);
  if (source.outcome != Outcome::kFound) return false;
  Located target = m_state->ForChange(to);
  if (target.outcome != Outcome::kFound) return false;
  struct stat info {};
  if (m_state->Final(source, from, info) != Outcome::kFound || !S_ISREG(info.st_mode)) return false;
  const Outcome taken = m_state->Final(target, to, info);
  if (taken == Outcome::kLink || taken == Outcome::kError) return false;
  if (taken == Outcome::kFound && (!replace || S_ISDIR(info.st_mode))) return false;
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(source.folder.Get(), source.name.c_str(), target.folder.Get(), target.name.c_str(), flags) != 0) {
    // A file system without the flag: the name was free a moment ago.
    if (flags == 0 || (errno != EINVAL && errno != ENOSYS) ||
        ::renameat(source.folder.Get(), source.name.c_str(), target.folder.Get(), target.name.c_str()) != 0)
      return false;
  }
  m_state->NoteChange(source, {});
  m_state->NoteChange(target, to);
  return true;
}

bool ConfinedTree::Delete(const std::string& path, bool& existed) {
  std::lock_guard lock(m_state->mutex);
  existed = false;
  Located at = m_state->ForChange(path);
  if (at.outcome == Outcome::kMissing) return true;
  if (at.outcome != Outcome::kFound) return false;
  struct stat info {};
  if (::fstatat(at.folder.Get(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  existed = true;
  if (S_ISDIR(info.st_mode)) return false;
  if (::unlinkat(at.folder.Get(), at.name.c_str(), 0) != 0) return errno == ENOENT;
  m_state->NoteChange(at, {});
  return true;
}

bool ConfinedTree::Copy(const std::string& source, const std::string& target, bool replace) {
  UniqueFd from;
  {
    std::lock_guard lock(m_state->mutex);
    confined::BelowRoot below;
    if (!m_state->roots.empty() &&
        confined::SplitBelowRoot(m_state->roots, source, below) == confined::SplitOutcome::kBelow) {
      Located at = m_state->ForChange(source);
      if (at.outcome != Outcome::kFound) return false;
      from.Reset(::openat(at.folder.Get(), at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!from && errno == ELOOP) m_state->Refuse(source, "a link: " + source);
    } else {
      from.Reset(::open(source.c_str(), O_RDONLY | O_CLOEXEC));  // the program's own file, outside
    }
  }
  if (!from) return false;
  if (!replace) {
    std::unique_ptr<ConfinedNewFile> file = CreateNewFile(target, false);
    if (!file) return false;
    std::string content;
    if (!ReadAll(from.Get(), content) || !file->Write(content.data(), content.size())) return false;
    return file->Place();
  }
  std::lock_guard lock(m_state->mutex);
  return ReplaceWhole(*m_state, target, false, [&](int fd) { return CopyData(from.Get(), fd); });
}

std::unique_ptr<ConfinedNewFile> ConfinedTree::CreateNewFile(const std::string& path, bool replace) {
  std::lock_guard lock(m_state->mutex);
  Located at = m_state->ForChange(path);
  if (at.outcome != Outcome::kFound) return nullptr;
  struct stat info {};
  const Outcome taken = m_state->Final(at, path, info);
  if (taken == Outcome::kLink || taken == Outcome::kError) return nullptr;
  if (taken == Outcome::kFound && (!replace || S_ISDIR(info.st_mode))) return nullptr;
  UniqueFd file(::openat(at.folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
  std::string temporary;
  if (!file) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return nullptr;
    temporary = replace ? TemporaryName(at.name, 0) : at.name;
    if (replace) ::unlinkat(at.folder.Get(), temporary.c_str(), 0);  // left by an earlier process of this number
    file.Reset(::openat(at.folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) return nullptr;
  }
  return std::make_unique<CNewFile>(*m_state, std::move(at), std::move(file), std::move(temporary), replace, path);
}

bool ConfinedTree::FlushChanges() {
  std::lock_guard lock(m_state->mutex);
  State& state = *m_state;
  bool flushed = true;
  if (state.manyPending) {
    for (const auto& [device, folder] : state.pendingVolumes)
      if (!folder || ::syncfs(folder.Get()) != 0) flushed = false;
  } else {
    const auto sync = [&](const std::string& path, int flags) {
      Located at = state.Locate(path);
      if (at.outcome != Outcome::kFound) return;  // gone meanwhile: nothing to flush
      UniqueFd fd(::openat(at.folder.Get(), at.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
      if (fd && ::fsync(fd.Get()) != 0) flushed = false;
    };
    for (const std::string& file : state.pendingFiles) sync(file, O_RDONLY);
    for (const std::string& folder : state.pendingFolders) sync(folder, O_RDONLY | O_DIRECTORY);
  }
  state.pendingFiles.clear();
  state.pendingFolders.clear();
  state.pendingVolumes.clear();
  state.manyPending = false;
  return flushed;
}

namespace {
class CNoHold : public ConfinedTree::Hold {};
}  // namespace

std::unique_ptr<ConfinedTree::Hold> ConfinedTree::HoldPath(const std::string& path, bool& clear) {
  std::lock_guard lock(m_state->mutex);
  Located at = m_state->ForChange(path);
  struct stat info {};
  clear = at.outcome == Outcome::kFound && m_state->Final(at, path, info) != Outcome::kLink;
  return std::make_unique<CNoHold>();
}

}  // namespace platform
