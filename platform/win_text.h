// Windows only, internal to the platform layer: UTF-8 <-> UTF-16 for Win32 calls.
#pragma once

#include <string>

#include "platform/text.h"

namespace platform {

inline std::wstring Wide(const std::string& utf8) {
  const std::u16string units = text::Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::string Narrow(const wchar_t* wide, std::size_t length) {
  return text::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide), length));
}

inline std::string Narrow(const std::wstring& wide) { return Narrow(wide.data(), wide.size()); }

}  // namespace platform
