// Portable: where the state root is, from the environment.
#include "platform/state_root.h"

#include <system_error>

#include "platform/environment.h"
#include "platform/filesystem.h"

namespace platform {

std::string StateRootOf(const std::function<std::optional<std::string>(const char*)>& lookup) {
  std::string root;
  if (auto configured = lookup(kStateRootVariable); configured && !configured->empty()) {
    root = *configured;
  } else if (auto local = lookup("LOCALAPPDATA"); kPathSeparator == '\\' && local && !local->empty()) {
    root = *local + "\\zentu";
  } else if (auto xdg = lookup("XDG_STATE_HOME"); xdg && !xdg->empty()) {
    root = *xdg + "/zentu";
  } else {
    root = lookup("HOME").value_or(".") + "/.local/state/zentu";
  }
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  return root;
}

std::string StateRoot() {
  const std::string root = StateRootOf([](const char* name) { return GetEnv(name); });
  std::error_code ignored;
  std::filesystem::create_directories(PathFromUtf8(root), ignored);
  return root;
}

std::string StateSubfolder(const std::string& name) {
  std::string folder = StateRoot() + kPathSeparator + name;
  std::error_code ignored;
  std::filesystem::create_directories(PathFromUtf8(folder), ignored);
  return folder;
}

}  // namespace platform
