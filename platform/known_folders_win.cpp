// Windows backend of the known folders: SHGetSpecialFolderPathW without creation.
#include <windows.h>
#include <shlobj.h>

#include "platform/known_folders.h"
#include "platform/win_text.h"

namespace platform {

std::optional<std::string> DocumentsFolder() {
  // The shell function takes no buffer size and expects room for MAX_PATH characters.
  wchar_t path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE)) return std::nullopt;
  return Narrow(path, wcslen(path));
}

std::optional<std::string> ApplicationDataFolder() {
  wchar_t path[MAX_PATH] = {};
  // FALSE means the folder is not created; a failed lookup becomes the empty result.
  if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE)) return std::nullopt;
  return Narrow(path, wcslen(path));
}

}  // namespace platform
