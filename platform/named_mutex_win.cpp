// Windows backend of named mutexes: CreateMutexW initially owned, and OpenMutexW to
// probe. The handle of an owned mutex stays open until the object goes.
#include <windows.h>

#include "platform/named_mutex.h"
#include "platform/win_text.h"

namespace platform {

NamedMutex::NamedMutex(const std::string& name) {
  HANDLE handle = CreateMutexW(nullptr, TRUE, Wide(name).c_str());
  if (!handle) return;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    m_alreadyExisted = true;
    return;
  }
  m_handle = reinterpret_cast<std::intptr_t>(handle);
}

NamedMutex::~NamedMutex() {
  if (m_handle == kNoHandle) return;
  HANDLE handle = reinterpret_cast<HANDLE>(m_handle);
  ReleaseMutex(handle);
  CloseHandle(handle);
}

bool NamedMutex::Exists(const std::string& name) {
  HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str());
  if (!handle) return false;
  CloseHandle(handle);
  return true;
}

}  // namespace platform
