// Portable half of the text module: UTF-8/UTF-16, the UTF-16 unit limits, and the
// ANSI code page override.
#include "platform/text.h"

#include <atomic>

namespace platform::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from utf8 at pos and advances pos; malformed input yields
// U+FFFD and consumes one byte, so that decoding always makes progress.
char32_t DecodeUtf8(std::string_view utf8, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // extra is the number of continuation bytes, cp gathers the payload bits, and minimum is the
  // smallest code point that needs this length. For E4 B8 AD, cp goes from 0x4 to 0x138 to 0x4E2D.
  int extra = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // The sequence is cut off by the end of the text. Only the lead byte is consumed, so a trailing
  // E4 B8 yields two replacements, one per byte.
  if (pos + static_cast<std::size_t>(extra) >= utf8.size()) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // Rejects overlong forms, values beyond Unicode and encoded surrogates. C0 80, for example,
  // decodes to 0, which is below the minimum of 0x80.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += extra + 1;
  return cp;
}

// Does not check cp, so callers must replace surrogates and values above 0x10FFFF first.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads units through a callback, so that string views, 16-bit wchar_t text and raw little-endian
// bytes share one treatment of surrogates.
template <typename NextUnit>
std::string DecodeUtf16(std::size_t count, NextUnit unitAt) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t unit = unitAt(i);
    // A high surrogate is joined only with a low one directly after it: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. Otherwise it is replaced alone, and the next unit is
    // examined in its own right.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
      const char16_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : static_cast<char32_t>(unit));
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = DecodeUtf8(utf8, pos);
    if (cp >= 0x10000) {
      // The reverse of the pairing in DecodeUtf16: 0x1F600 - 0x10000 is 0xF600, whose upper part
      // 0x3D gives D83D and whose low ten bits 0x200 give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  return DecodeUtf16(utf16.size(), [&](std::size_t i) { return utf16[i]; });
}

std::wstring Utf8ToWide(std::string_view utf8) {
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    const std::u16string units = Utf8ToUtf16(utf8);
    return std::wstring(units.begin(), units.end());
  } else {
    std::wstring out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) out.push_back(static_cast<wchar_t>(DecodeUtf8(utf8, pos)));
    return out;
  }
}

std::string WideToUtf8(std::wstring_view wide) {
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    return DecodeUtf16(wide.size(), [&](std::size_t i) { return static_cast<char16_t>(wide[i]); });
  } else {
    std::string out;
    out.reserve(wide.size());
    for (const wchar_t c : wide) {
      const auto cp = static_cast<char32_t>(c);
      // A 32-bit wchar_t can hold values that are no code point. A negative one becomes a large
      // number in the cast and is replaced as well.
      AppendUtf8(out, (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? kReplacement : cp);
    }
    return out;
  }
}

// Units are assembled byte by byte, so the buffer needs no alignment and the host's byte order
// does not matter. An odd last byte is ignored. The bytes 61 00 00 00 62 00 give "a".
std::string Utf16LeBytesToUtf8(const void* bytes, std::size_t byteCount) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  std::size_t units = byteCount / 2;
  for (std::size_t i = 0; i < units; ++i) {
    if (b[2 * i] == 0 && b[2 * i + 1] == 0) {
      units = i;
      break;
    }
  }
  return DecodeUtf16(units, [&](std::size_t i) {
    return static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  });
}

// The terminator is one zero unit, two bytes: "a" becomes 61 00 00 00 with it and 61 00 without.
std::string Utf8ToUtf16LeBytes(std::string_view utf8, bool withTerminator) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  std::string out;
  out.reserve(2 * (wide.size() + 1));
  for (const char16_t unit : wide) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  if (withTerminator) out.append(2, '\0');
  return out;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < utf8.size();) units += DecodeUtf8(utf8, pos) >= 0x10000 ? 2 : 1;
  return units;
}

// Decoding advances next, and pos follows only once the character fits, so the cut falls between
// characters. With a limit of 2, "a" followed by U+1F600 gives "a", since 1 + 2 exceeds it. The
// kept bytes are copied unchanged; a malformed byte counts as one unit and is not replaced.
std::string TruncateUtf16(std::string_view utf8, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t next = pos;
    const std::size_t width = DecodeUtf8(utf8, next) >= 0x10000 ? 2 : 1;
    if (units + width > maxUnits) break;
    units += width;
    pos = next;
  }
  return std::string(utf8.substr(0, pos));
}

namespace {
// Set by SetAnsiCodePage; read by every conversion thread. 0 = not overridden.
std::atomic<std::uint32_t> g_ansiOverride{0};
}  // namespace

std::uint32_t AnsiCodePage() {
  // Relaxed order is enough because no other data is published along with this number.
  const std::uint32_t overridden = g_ansiOverride.load(std::memory_order_relaxed);
  return overridden != 0 ? overridden : SystemAnsiCodePage();
}

void SetAnsiCodePage(std::uint32_t codePage) { g_ansiOverride.store(codePage, std::memory_order_relaxed); }

// Only A to Z are folded, independent of the locale. Bytes of multi-byte characters must match
// exactly, so accented letters differing in case are unequal.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace platform::text
