// Linux backend of library loading: dlopen/dlsym.
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { ::dlclose(m_handle); }

void* DynamicLibrary::Find(const std::string& name) const { return ::dlsym(m_handle, name.c_str()); }

}  // namespace platform
