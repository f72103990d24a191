// Windows backend of library loading: LoadLibraryW/GetProcAddress.
#include <windows.h>

#include "platform/dynamic_library.h"
#include "platform/win_text.h"

namespace platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
  HMODULE module = LoadLibraryW(Wide(path).c_str());
  if (!module) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(m_handle)); }

void* DynamicLibrary::Find(const std::string& name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name.c_str()));
}

}  // namespace platform
