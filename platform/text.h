// Text conversions at the edges of the system.
//
// Inside the code text is UTF-8 in std::string. UTF-16 exists only where a stored
// format or an OS call needs it, and limits that the system states in UTF-16 units
// (259-character names, 1023-character log lines) are applied here, by one helper.
// The code-page half converts from and to GBK (936) and "the ANSI code page"; on
// Linux the ANSI code page is the locale's charset unless configured (environment
// variable ZENTU_ANSI_CODEPAGE, or SetAnsiCodePage in tests).
//
// Every function is safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// Invalid input (bad UTF-8, lone surrogates) becomes U+FFFD, as the OS converters do.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// UTF-16LE bytes, as the registry and stored formats keep them.
std::string Utf16LeBytesToUtf8(const void* bytes, std::size_t byteCount);  // stops at the first U+0000
std::string Utf8ToUtf16LeBytes(std::string_view utf8, bool withTerminator);

// wchar_t text, as the "W" interfaces of outside libraries take it: UTF-16 where
// wchar_t has 16 bits (Windows), UTF-32 elsewhere.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// Length of the text in UTF-16 code units.
std::size_t Utf16Length(std::string_view utf8);

// The longest prefix of utf8 that is at most maxUnits UTF-16 units long. A surrogate
// pair is never split: it is left out whole when only its first half would fit.
std::string TruncateUtf16(std::string_view utf8, std::size_t maxUnits);

inline constexpr std::uint32_t kCodePage1252 = 1252;
inline constexpr std::uint32_t kCodePageGbk = 936;
inline constexpr std::uint32_t kCodePageUtf8 = 65001;

// The ANSI code page of this process.
std::uint32_t AnsiCodePage();
// The system's ANSI code page, whatever SetAnsiCodePage says (backend).
std::uint32_t SystemAnsiCodePage();
// Overrides the ANSI code page for this process; 0 returns to the system's.
void SetAnsiCodePage(std::uint32_t codePage);

// UTF-8 to a code page. Characters the code page lacks become '?', as the OS
// converter's default character does. Empty when the code page is unknown here.
std::optional<std::string> ToCodePage(std::uint32_t codePage, std::string_view utf8);

// A code page to UTF-8. Strict: empty when the bytes are not valid in the code page.
// Lenient: invalid bytes become U+FFFD.
std::optional<std::string> FromCodePage(std::uint32_t codePage, std::string_view bytes, bool strict);

// ASCII-only case folding, the way the system compares names that are ASCII in practice.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view text);

}  // namespace platform::text
