// Linux backend of exclusively held files: open(2) and a non-blocking exclusive flock on
// the opened file.
#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

std::intptr_t OpenHeld(const std::string& path, int flags) {
  // O_CLOEXEC keeps a program started from here from inheriting the descriptor, which would keep
  // the lock held after this object closes.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  int locked;
  // LOCK_NB makes a held file fail at once; only an interrupted call is repeated.
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<ExclusiveFile> ExclusiveFile::OpenExisting(const std::string& utf8Path) {
  const std::intptr_t fd = OpenHeld(utf8Path, O_RDWR);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(fd));
}

std::unique_ptr<ExclusiveFile> ExclusiveFile::OpenForAppend(const std::string& utf8Path) {
  const std::intptr_t fd = OpenHeld(utf8Path, O_RDWR | O_CREAT);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(fd));
}

ExclusiveFile::~ExclusiveFile() { ::close(static_cast<int>(m_handle)); }

bool ExclusiveFile::ReadAll(std::string& content) { return ReadTail(UINT64_MAX, content); }

std::optional<std::uint64_t> ExclusiveFile::Size() {
  struct stat status{};
  if (::fstat(static_cast<int>(m_handle), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

bool ExclusiveFile::ReadTail(std::uint64_t maxBytes, std::string& content) {
  const int fd = static_cast<int>(m_handle);
  content.clear();
  const auto size = Size();
  if (!size) return false;
  char buffer[65536];
  for (off_t offset = static_cast<off_t>(*size > maxBytes ? *size - maxBytes : 0);;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    content.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
}

bool ExclusiveFile::Truncate() { return ::ftruncate(static_cast<int>(m_handle), 0) == 0; }

bool ExclusiveFile::Append(std::string_view bytes) {
  const int fd = static_cast<int>(m_handle);
  if (::lseek(fd, 0, SEEK_END) < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // write may take only part: of 10 bytes it may take 6, and the next pass sends the other 4. A
    // false return can therefore leave some of the bytes in the file.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace platform
