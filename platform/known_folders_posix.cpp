// Linux backend of the known folders: XDG_DOCUMENTS_DIR and XDG_DATA_HOME semantics
// under the state root. The state root holds a home folder ("home"); its "user-dirs.dirs" may name the
// Documents folder as XDG_DOCUMENTS_DIR="$HOME/..." (or an absolute path), and
// without that file the folder is home/Documents, created with the state root.
#include "platform/known_folders.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/filesystem.h"
#include "platform/state_root.h"

namespace platform {
namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs text, with $HOME expanded.
std::optional<std::string> ConfiguredDocuments(const std::string& home) {
  std::string text;
  if (!ReadWholeFile(StateRoot() + "/user-dirs.dirs", text)) return std::nullopt;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DocumentsFolder() {
  const std::string home = StateSubfolder("home");
  if (auto configured = ConfiguredDocuments(home)) {
    if (!IsFolder(*configured)) return std::nullopt;
    while (configured->size() > 1 && configured->back() == '/') configured->pop_back();
    return configured;
  }
  const std::string documents = home + "/Documents";
  std::error_code ignored;
  std::filesystem::create_directories(documents, ignored);
  if (!IsFolder(documents)) return std::nullopt;
  return documents;
}

std::optional<std::string> ApplicationDataFolder() {
  const std::string data = StateSubfolder("home") + "/.local/share";
  std::error_code ignored;
  std::filesystem::create_directories(data, ignored);
  if (!IsFolder(data)) return std::nullopt;
  return data;
}

}  // namespace platform
