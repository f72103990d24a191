// Linux backend of library loading: dlopen/dlsym.
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "platform/filesystem.h"

namespace platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
  // RTLD_NOW resolves all undefined symbols here, so a missing one fails Load rather than a later
  // call; RTLD_LOCAL keeps the exports out of symbol lookup for libraries loaded later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { ::dlclose(m_handle); }

std::string DynamicLibrary::PathContaining(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname) return {};
  std::error_code error;
  // dli_fname can be relative, so it is completed from the current directory; "/opt/a/../b.so"
  // becomes "/opt/b.so", with links left unresolved.
  const auto absolute = std::filesystem::absolute(info.dli_fname, error);
  return error ? std::string(info.dli_fname) : absolute.lexically_normal().string();
}

void* DynamicLibrary::Find(const std::string& name) const { return ::dlsym(m_handle, name.c_str()); }

}  // namespace platform
