// Linux only, internal to the platform layer: an advisory lock on a lock file, held
// for one scope, shared or exclusive. Serialises whole-file reads and rewrites of the
// stand-in files (hives, INI files) between threads and processes alike, since each
// holder opens its own lock file description.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

class ScopedFileLock {
 public:
  enum class Mode { Shared, Exclusive };
  ScopedFileLock(const std::string& lockFilePath, Mode mode) {
    m_fd = ::open(lockFilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) return;
    while (::flock(m_fd, mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
  }
  ~ScopedFileLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing drops the lock
  }
  ScopedFileLock(const ScopedFileLock&) = delete;
  ScopedFileLock& operator=(const ScopedFileLock&) = delete;
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace platform
