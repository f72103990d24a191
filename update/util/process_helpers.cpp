#include "update/util/process_helpers.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/com.h"
#include "platform/dynamic_library.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "update/util/file_helpers.h"

namespace {

int CallRegistrationExport(const std::string& library, const char* exportName) {
  if (library.empty() || !PathExists(library)) return 0;
  const std::unique_ptr<platform::DynamicLibrary> loaded = platform::DynamicLibrary::Load(library);
  if (!loaded) return 0;
  const auto function = loaded->FindFunction<DllRegisterServerFunction>(exportName);
  if (!function) return 0;
  function();
  return 1;
}

bool DeleteFilePlainly(const std::string& file) {
  std::error_code error;
  const std::filesystem::path native = platform::PathFromUtf8(file);
  // A file, never a folder (DeleteFileW deletes no folders).
  return !std::filesystem::is_directory(std::filesystem::symlink_status(native, error)) &&
         std::filesystem::remove(native, error);
}

}  // namespace

int RunAndWait(const std::string& file, const std::string& parameters) {
  if (file.empty()) return 0;
  return platform::RunHiddenAndWait(file, parameters) ? 1 : 0;
}

int RunAndDelete(const std::string& file, const std::string& parameters,
                 const std::function<bool(const std::string&)>& deleteFile) {
  if (!RunAndWait(file, parameters)) return 0;
  return (deleteFile ? deleteFile(file) : DeleteFilePlainly(file)) ? 1 : 0;
}

int RegisterServer(const std::string& library) { return CallRegistrationExport(library, "DllRegisterServer"); }

int UnregisterServer(const std::string& library) { return CallRegistrationExport(library, "DllUnregisterServer"); }

int DeleteRegistryKey(platform::RegRoot root, std::string_view subkey) {
  if (subkey.empty()) return 0;
  platform::RegKey key;
  if (!key.Open(root, subkey) || !key.SubkeyNames().empty()) return 0;
  key.Close();
  return platform::RegKey::DeleteTree(root, subkey) ? 1 : 0;
}
