// Linux backend of named mutexes: an exclusive flock on a lock file per name under the
// state root. The kernel drops the lock when the owning process ends, however it ends,
// which is the lifetime of a Windows mutex handle.
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/state_root.h"

namespace platform {
namespace {

std::string LockPath(const std::string& name) {
  std::string safe;
  for (const char c : name) safe.push_back((c == '/' || c == '\\' || c == '\0') ? '_' : c);
  return StateSubfolder("mutex") + "/" + safe + ".lock";
}

// Opens and tries to lock; returns the descriptor, -1 when someone else holds it,
// -2 when the lock file cannot be used at all.
int TryLock(const std::string& name) {
  const int fd = ::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -2;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int error = errno;
  ::close(fd);
  return error == EWOULDBLOCK ? -1 : -2;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) {
  const int fd = TryLock(name);
  if (fd >= 0) {
    m_handle = fd;
  } else if (fd == -1) {
    m_alreadyExisted = true;
  }
}

NamedMutex::~NamedMutex() {
  if (m_handle != kNoHandle) ::close(static_cast<int>(m_handle));
}

bool NamedMutex::Exists(const std::string& name) {
  const int fd = TryLock(name);
  if (fd >= 0) ::close(fd);
  return fd == -1;
}

}  // namespace platform
