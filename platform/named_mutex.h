// Named mutexes shared between processes of one user session: the single-instance
// rule of the updater, and probing whether a program that holds one is running.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class NamedMutex {
 public:
  // Creates the mutex initially owned by this process, or learns that it exists.
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();  // releases the mutex when this process owned it
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // True when another holder had the mutex before: this object then holds nothing.
  bool AlreadyExisted() const { return m_alreadyExisted; }
  // True when this object owns the mutex.
  bool Owned() const { return m_handle != kNoHandle; }

  // True when some process holds a mutex of that name right now.
  static bool Exists(const std::string& name);

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t m_handle = kNoHandle;  // lock file descriptor / mutex handle
  bool m_alreadyExisted = false;
};

}  // namespace platform
