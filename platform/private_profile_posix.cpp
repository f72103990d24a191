// Linux backend of the private-profile functions: our own INI reader and writer with
// the Windows semantics. Files are UTF-8 with CR LF line ends; a write rewrites the
// file atomically under a lock file, so readers never see half a file.
#include "platform/private_profile.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <functional>

#include "platform/file_lock_posix.h"
#include "platform/filesystem.h"
#include "platform/ini_document.h"
#include "platform/state_root.h"
#include "platform/text.h"

namespace platform {
namespace {

// The lock of an INI file lives under the state root, not beside the file, so that no
// stray files appear in the folders of the product.
std::string LockFileFor(const std::string& path) {
  std::error_code ignored;
  const auto absolute = std::filesystem::absolute(PathFromUtf8(path), ignored).lexically_normal();
  const std::size_t hash = std::hash<std::string>{}(PathToUtf8(absolute));
  char name[32];
  std::snprintf(name, sizeof name, "/ini-%016zx.lock", hash);
  return StateSubfolder("locks") + name;
}

std::optional<std::string> ReadValue(const std::string& section, const std::string& key, const std::string& path) {
  std::string content;
  {
    ScopedFileLock lock(LockFileFor(path), ScopedFileLock::Mode::Shared);
    if (!ReadWholeFile(path, content)) return std::nullopt;
  }
  return IniDocument::Parse(content).Get(section, key);
}

}  // namespace

std::string ReadProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                              const std::string& path, std::size_t capacityChars) {
  if (capacityChars == 0) return {};
  const std::string value = ReadValue(section, key, path).value_or(defaultValue);
  return text::TruncateUtf16(value, capacityChars - 1);
}

int ReadProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path) {
  const auto value = ReadValue(section, key, path);
  if (!value || value->empty()) return defaultValue;
  std::size_t pos = 0;
  while (pos < value->size() && ((*value)[pos] == ' ' || (*value)[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < value->size() && ((*value)[pos] == '-' || (*value)[pos] == '+')) negative = (*value)[pos++] == '-';
  long long number = 0;
  while (pos < value->size() && std::isdigit(static_cast<unsigned char>((*value)[pos]))) {
    number = number * 10 + ((*value)[pos++] - '0');
    if (number > UINT_MAX) break;
  }
  // The OS returns the 32-bit unsigned result; as an int it wraps the same way.
  const auto bits = static_cast<unsigned int>(negative ? -number : number);
  return static_cast<int>(bits);
}

bool WriteProfileValue(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& path) {
  ScopedFileLock lock(LockFileFor(path), ScopedFileLock::Mode::Exclusive);
  if (!lock.Held()) return false;
  std::string content;
  ReadWholeFile(path, content);
  IniDocument document = IniDocument::Parse(content);
  document.Set(section, key, value);
  return WriteFileAtomically(path, document.Serialize());
}

}  // namespace platform
