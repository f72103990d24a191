#include "update/ui/open_url.h"

#include <optional>

#include "platform/process.h"
#include "platform/registry.h"

namespace {

// What the system's launch functions answer for a started program, and for one that
// could not be started (ERROR_FILE_NOT_FOUND).
constexpr int kLaunched = 33;
constexpr int kNotLaunched = 2;

// The key's default value when it can be read whole into 260 bytes.
std::optional<std::string> RegisteredCommand(const char* subkey) {
  constexpr std::uint32_t kCommandBytes = 260;
  platform::RegKey key;
  if (!key.Open(platform::RegRoot::ClassesRoot, subkey)) return std::nullopt;
  return key.QueryString("", kCommandBytes);
}

}  // namespace

std::string BrowserCommandLine(const std::string& registered, const std::string& url) {
  if (registered.find("%1") == std::string::npos) return registered + " " + url;
  std::string line;
  std::size_t from = 0;
  for (std::size_t at; (at = registered.find("%1", from)) != std::string::npos; from = at + 2)
    line.append(registered, from, at - from).append(url);
  return line.append(registered, from);
}

int OpenUrlInBrowser(const char* url, int /*showCommand*/) {
  if (!url) return 0;
  std::optional<std::string> command = RegisteredCommand("http\\shell\\open\\command");
  if (!command) command = RegisteredCommand("htmlfile\\shell\\open\\command");
  if (!command) return platform::OpenWithSystemBrowser(url) ? kLaunched : kNotLaunched;
  return platform::RunCommandLine(BrowserCommandLine(*command, url)) ? kLaunched : kNotLaunched;
}
