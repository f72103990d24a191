// Windows backend of library loading: LoadLibraryW/GetProcAddress.
#include <windows.h>

#include <iterator>

#include "platform/dynamic_library.h"
#include "platform/win_text.h"

namespace platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
  HMODULE module = LoadLibraryW(Wide(path).c_str());
  if (!module) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(m_handle)); }

std::string DynamicLibrary::PathContaining(const void* address) {
  HMODULE module = nullptr;
  // With FROM_ADDRESS the second argument is an address inside the module, not a name.
  // UNCHANGED_REFCOUNT takes no reference, so no FreeLibrary is owed for this handle.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return {};
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
  // A path that does not fit is cut and reported with the full buffer size, so a length of 1040
  // means truncation and gives empty rather than a wrong path.
  if (length == 0 || length >= std::size(path)) return {};
  return Narrow(path, length);
}

void* DynamicLibrary::Find(const std::string& name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name.c_str()));
}

}  // namespace platform
