// Loading a library and finding its exports (LoadLibraryW/GetProcAddress; dlopen/dlsym).
#pragma once

#include <memory>
#include <string>

namespace platform {

class DynamicLibrary {
 public:
  // Null when the library cannot be loaded.
  static std::unique_ptr<DynamicLibrary> Load(const std::string& path);
  ~DynamicLibrary();  // unloads
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The full path of the library (or program) whose code or data holds the address;
  // empty when none does. A library uses it to name itself when it registers.
  static std::string PathContaining(const void* address);

  // The export's address, null when missing.
  void* Find(const std::string& name) const;
  template <typename Function>
  Function FindFunction(const std::string& name) const {
    return reinterpret_cast<Function>(Find(name));
  }

 private:
  explicit DynamicLibrary(void* handle) : m_handle(handle) {}
  void* m_handle;
};

}  // namespace platform
