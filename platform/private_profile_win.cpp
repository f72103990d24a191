// Windows backend of the private-profile functions: the OS's own. A file that does not
// exist yet is created with a UTF-16LE byte-order mark before the first write, so that
// values outside the ANSI code page are kept.
#include <windows.h>

#include <vector>

#include "platform/filesystem.h"
#include "platform/private_profile.h"
#include "platform/win_text.h"

namespace platform {

std::string ReadProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                              const std::string& path, std::size_t capacityChars) {
  if (capacityChars == 0) return {};
  std::vector<wchar_t> buffer(capacityChars, L'\0');
  const DWORD length = GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(defaultValue).c_str(),
                                                buffer.data(), static_cast<DWORD>(capacityChars), Wide(path).c_str());
  return Narrow(buffer.data(), length);
}

int ReadProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path) {
  return static_cast<int>(GetPrivateProfileIntW(Wide(section).c_str(), Wide(key).c_str(), defaultValue, Wide(path).c_str()));
}

bool WriteProfileValue(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& path) {
  const std::wstring widePath = Wide(path);
  if (GetFileAttributesW(widePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    HANDLE file = CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const unsigned char bom[2] = {0xFF, 0xFE};
      DWORD written = 0;
      WriteFile(file, bom, sizeof bom, &written, nullptr);
      CloseHandle(file);
    }
  }
  return WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(value).c_str(), widePath.c_str()) != 0;
}

}  // namespace platform
