#include "update/util/file_helpers.h"

#include <filesystem>
#include <system_error>

#include "platform/filesystem.h"

int PathExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(platform::PathFromUtf8(path), error) ? 1 : 0;
}

int MoveReplace(const std::string& newName, const std::string& existingName) {
  return platform::MoveReplaceFile(newName, existingName) ? 1 : 0;
}
