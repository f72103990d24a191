// Windows backend of the code-page half of the text module: MultiByteToWideChar and
// WideCharToMultiByte; the ANSI code page is the system's (GetACP) unless overridden.
#include <windows.h>


#include "platform/text.h"
#include "platform/win_text.h"

namespace platform::text {

std::uint32_t SystemAnsiCodePage() { return GetACP(); }

std::optional<std::string> ToCodePage(std::uint32_t codePage, std::string_view utf8) {
  if (codePage == kCodePageUtf8) return std::string(utf8);
  if (utf8.empty()) return std::string();
  const std::wstring wide = Wide(std::string(utf8));
  // The call without a buffer only measures. Its explicit length keeps a terminating null out of
  // the count, so the two characters of 中文 give exactly 4 bytes in GBK. With flags of 0, a
  // character the code page lacks becomes its default character instead of an error.
  const int size = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::optional<std::string> FromCodePage(std::uint32_t codePage, std::string_view bytes, bool strict) {
  // MultiByteToWideChar returns 0 for a zero length just as for a failure, so empty input is
  // settled here and only an unknown code page yields nullopt.
  if (bytes.empty()) return IsValidCodePage(codePage) ? std::optional<std::string>(std::string()) : std::nullopt;
  // With this flag an invalid byte makes the measuring call return 0, hence nullopt.
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  const int size = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
  return Narrow(wide);
}

}  // namespace platform::text
