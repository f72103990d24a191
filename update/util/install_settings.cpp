/*
 * Reads and writes the installed product's settings in regedit.ini and under its uninstall key.
 * Both directions first need the uninstall string, because its folder part locates the INI file;
 * ReadInstallSetting fetches it directly, WriteInstallSetting through ReadInstallSetting. Reads
 * fall back from the INI file to the registry, while writes go to the INI file and for one name to
 * the registry as well. CopyRegistryValues moves data between keys without that lookup and uses it
 * just for its closing mark.
 */
#include "update/util/install_settings.h"

#include <cstring>
#include <limits>

#include "platform/filesystem.h"
#include "platform/private_profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "update/util/folder_paths.h"

namespace {

constexpr const char* kSection = "REGEDIT";
constexpr std::uint32_t kDefaultReadBytes = 128;
constexpr std::uint32_t kBufferBytes = 520;  // the callers' 260-character buffers
constexpr std::size_t kBufferChars = 260;

// Opens the first uninstall key, or when that fails the second.
bool OpenEitherUninstallKey(platform::RegKey& key) {
  return key.Open(platform::RegRoot::LocalMachine, kOldUninstallKey) ||
         key.Open(platform::RegRoot::LocalMachine, kUninstallKey);
}

std::string ImConfigFolder(const std::string& installFolder) { return installFolder + "ImConfig"; }

// Reads the value straight into the caller's buffer, the OS way: on any failure the
// buffer keeps its content.
bool QueryIntoBuffer(const platform::RegKey& key, const char* name, std::string* buffer, std::uint32_t* type,
                     std::uint32_t* sizeBytes) {
  std::uint32_t localType = 0;
  // The caller's limit is capped at the size of the local array, so the query cannot be told to
  // write past its end.
  std::uint32_t capacity = sizeBytes ? std::min(*sizeBytes, kBufferBytes) : kDefaultReadBytes;
  std::uint8_t data[kBufferBytes] = {};
  std::uint32_t size = capacity;
  // A value larger than the capacity fails instead of being cut, and the caller's sizeBytes then
  // keeps the limit it came with.
  if (key.QueryValue(name, type ? type : &localType, data, capacity, &size) != platform::RegRead::Ok) return false;
  if (sizeBytes) *sizeBytes = size;
  *buffer = platform::text::Utf16LeBytesToUtf8(data, size);
  return true;
}

}  // namespace

std::string InstallSettingsIniPath(const std::string& installFolder) {
  return ImConfigFolder(installFolder) + platform::kPathSeparator + "regedit.ini";
}

int ReadInstallSetting(const char* name, std::string* buffer, std::uint32_t* type, std::uint32_t* sizeBytes) {
  if (!name || !buffer) return 0;
  int result = 0;
  std::string uninstallString;
  {
    platform::RegKey key;
    if (OpenEitherUninstallKey(key)) {
      // The whole buffer, not the 128 bytes of other values: a folder path longer than
      // 63 characters must not lose the installation.
      if (auto text = key.QueryString("UninstallString", kUninstallStringBytes)) {
        uninstallString = *text;
        // Set before the requested name has been looked up, so 1 alone does not tell the caller
        // that its value exists.
        result = 1;
      }
    }
  }
  // Without an uninstall string the folder is empty, and an ImConfig folder below the current
  // folder is consulted.
  const std::string iniPath = InstallSettingsIniPath(FolderOfPath(uninstallString));
  std::error_code ignored;
  if (std::filesystem::exists(platform::PathFromUtf8(iniPath), ignored)) {
    // The buffer's content is passed as the default text. If the file lacks the name, a non-empty
    // buffer therefore comes back as the answer and ends the lookup; start with an empty one to
    // have the registry asked.
    const std::string text = platform::ReadProfileString(kSection, name, *buffer, iniPath, kBufferChars);
    if (!text.empty()) {
      *buffer = text;
      // An INI answer leaves type and sizeBytes as the caller set them.
      return 1;
    }
  }
  platform::RegKey key;
  if (OpenEitherUninstallKey(key)) {
    if (QueryIntoBuffer(key, name, buffer, type, sizeBytes)) result = 1;
  }
  return result;
}

int WriteInstallSetting(const char* name, const char* value, std::uint32_t type) {
  if (!name || !value) return 0;
  std::string uninstallString;
  std::string installFolder;
  // With the default limit of 128 bytes, a longer path would still be reported as found but leave
  // the string empty, and the setting would land below the current folder.
  std::uint32_t size = kUninstallStringBytes;
  if (ReadInstallSetting("UninstallString", &uninstallString, nullptr, &size) == 1)
    installFolder = FolderOfPath(uninstallString);
  const std::string folder = ImConfigFolder(installFolder);
  std::error_code ignored;
  if (!std::filesystem::exists(platform::PathFromUtf8(folder), ignored)) CreateFolderTree(folder);
  platform::WriteProfileValue(kSection, name, value, InstallSettingsIniPath(installFolder));
  if (std::strcmp(name, "IMUPDATE") == 0) {
    platform::RegKey key;
    if (OpenEitherUninstallKey(key)) {
      const std::string bytes = platform::text::Utf8ToUtf16LeBytes(value, true);
      key.SetValue(name, type, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
  }
  return 1;
}

int CopyRegistryValues(const std::string& sourceSubkey, const std::string& destinationSubkey) {
  platform::RegKey source;
  if (!source.Open(platform::RegRoot::LocalMachine, sourceSubkey)) return 0;
  const auto count = source.ValueCount();
  if (!count) return 0;
  // An empty source counts as done, but neither creates the destination nor sets the mark below.
  if (*count == 0) return 1;
  platform::RegKey destination;
  if (!destination.Create(platform::RegRoot::LocalMachine, destinationSubkey)) return 0;
  for (std::uint32_t index = 0; index < *count; ++index) {
    platform::RegKey::EnumeratedValue value;
    // Whatever the size of the data: the source key is deleted after the copy, so a
    // value left behind would be lost.
    if (source.EnumValue(index, value, kBufferChars, std::numeric_limits<std::uint32_t>::max()) !=
        platform::RegRead::Ok) {
      continue;
    }
    if (value.type == platform::kRegSz) {
      const std::string text = platform::text::Utf16LeBytesToUtf8(value.data.data(), value.data.size());
      const std::string bytes = platform::text::Utf8ToUtf16LeBytes(text, true);
      destination.SetValue(value.name, value.type, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    } else {
      // Types other than kRegSz are copied byte for byte, with no text conversion.
      destination.SetValue(value.name, value.type, value.data.data(), static_cast<std::uint32_t>(value.data.size()));
    }
  }
  // Done after the loop so that a copied "IMUPDATE" cannot replace the mark. It goes to the INI
  // file and whichever uninstall key opens first, which need not be the destination key.
  WriteInstallSetting("IMUPDATE", "0", platform::kRegSz);
  return 1;
}
