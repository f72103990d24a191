// Portable COM helpers: BSTR text conversions and GUID text.
#include "platform/com_util.h"

#include <cstdio>

#include "platform/text.h"

namespace platform::com {

// Converts text between BSTRs, UTF-8 and the ANSI code page, and GUIDs to and from text. UTF-8 is
// the middle form: ANSI text passes through it in both directions, so only AllocBstr and
// BstrToUtf8 deal with UTF-16. No state is kept between calls, and a BSTR returned from here
// belongs to the caller.
BSTR AllocBstr(std::string_view utf8) {
  const std::u16string wide = text::Utf8ToUtf16(utf8);
  // The length is passed explicitly, so an embedded U+0000 is kept instead of ending the string.
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(BSTR text) {
  if (!text) return {};
  return text::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
}

std::optional<std::string> BstrToAnsi(BSTR text) {
  if (!text) return std::nullopt;
  // A failed conversion becomes an empty string, which leaves nullopt to mean a null BSTR alone.
  return text::ToCodePage(text::AnsiCodePage(), BstrToUtf8(text)).value_or(std::string());
}

BSTR AnsiToBstr(std::string_view ansi) {
  return AllocBstr(text::FromCodePage(text::AnsiCodePage(), ansi, false).value_or(std::string()));
}

std::string GuidToString(const GUID& guid) {
  // The text takes 38 characters and a terminator, 39 bytes in all.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return buffer;
}

namespace {

// Accepts digits only, with no sign, prefix or space: "1F" gives 1 * 16 + 15 = 31. Empty text
// would give 0, so callers pass slices of fixed length.
std::optional<unsigned long long> Hex(std::string_view text) {
  unsigned long long value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace

// The size is tested first, which keeps the fixed indexes after it in range.
std::optional<GUID> ParseGuid(std::string_view text) {
  // {8-4-4-4-12}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return std::nullopt;
  const auto d1 = Hex(text.substr(1, 8)), d2 = Hex(text.substr(10, 4)), d3 = Hex(text.substr(15, 4));
  if (!d1 || !d2 || !d3) return std::nullopt;
  GUID guid{};
  guid.Data1 = static_cast<decltype(guid.Data1)>(*d1);
  guid.Data2 = static_cast<decltype(guid.Data2)>(*d2);
  guid.Data3 = static_cast<decltype(guid.Data3)>(*d3);
  // Joining the last two groups drops the dash between them, so byte i starts at digit 2 * i; byte
  // 2 is the start of the twelve-digit group.
  const std::string bytes = std::string(text.substr(20, 4)) + std::string(text.substr(25, 12));
  for (int i = 0; i < 8; ++i) {
    const auto byte = Hex(std::string_view(bytes).substr(static_cast<std::size_t>(i) * 2, 2));
    if (!byte) return std::nullopt;
    guid.Data4[i] = static_cast<unsigned char>(*byte);
  }
  return guid;
}

}  // namespace platform::com
