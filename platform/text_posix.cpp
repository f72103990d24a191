// Linux backend of the code-page half of the text module: glibc's iconv, and the
// ANSI code page taken from the configuration or the locale's charset.
#include "platform/text.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform::text {
namespace {

// The listed pages have iconv names that do not follow the CP pattern; 936 simply becomes "CP936".
// A number iconv does not know makes iconv_open fail, which the conversions report as an empty
// result.
std::string IconvName(std::uint32_t codePage) {
  switch (codePage) {
    case kCodePageUtf8: return "UTF-8";
    case 54936: return "GB18030";
    case 20127: return "ASCII";
    default: return "CP" + std::to_string(codePage);
  }
}

// Returns 0 for an unknown charset, which makes the caller fall back to UTF-8. GB2312 maps to GBK,
// which contains it.
std::uint32_t CodePageFromCharset(std::string charset) {
  for (char& c : charset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (charset == "utf-8" || charset == "utf8") return kCodePageUtf8;
  if (charset == "gbk" || charset == "gb2312" || charset == "cp936" || charset == "euc-cn") return kCodePageGbk;
  if (charset == "gb18030") return 54936;
  if (charset == "cp1252" || charset == "iso-8859-1" || charset == "iso8859-1") return kCodePage1252;
  return 0;
}

}  // namespace

std::uint32_t SystemAnsiCodePage() {
  if (const char* configured = std::getenv("ZENTU_ANSI_CODEPAGE"); configured && *configured) {
    // Text that does not start with a number parses as 0 and falls through to the locale.
    const long value = std::strtol(configured, nullptr, 10);
    if (value > 0) return static_cast<std::uint32_t>(value);
  }
  // The first non-empty variable decides, even if it names no known charset; later ones are then
  // not consulted. "zh_CN.GBK@x" is reduced to "GBK" and gives 936, while "C" has no dot and ends
  // in the UTF-8 default.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* locale = std::getenv(name);
    if (!locale || !*locale) continue;
    std::string text(locale);
    const auto dot = text.find('.');
    if (dot == std::string::npos) break;
    std::string charset = text.substr(dot + 1);
    charset = charset.substr(0, charset.find('@'));
    if (const std::uint32_t cp = CodePageFromCharset(charset)) return cp;
    break;
  }
  return kCodePageUtf8;
}

namespace {

// One iconv descriptor for the life of one conversion.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : m_cd(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Valid()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  // Converts input; on an invalid or unmappable sequence calls onBad(out, input, left),
  // which appends a substitute and skips input, or returns false to give up.
  template <typename OnBad>
  bool Run(std::string_view input, std::string& out, OnBad onBad) {
    // iconv takes a non-const pointer but does not write to the input.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      const std::size_t rc = iconv(m_cd, &in, &inLeft, &dst, &dstLeft);
      // Must come before the error checks: what was converted ahead of a bad sequence or a full
      // buffer is already in buffer.
      out.append(buffer, dst);
      if (rc != static_cast<std::size_t>(-1)) continue;
      // A full buffer is no error, and the next round resumes where iconv stopped. On other errors
      // in points at the offending sequence, and onBad must move past it or the loop would not
      // end.
      if (errno == E2BIG) continue;
      if (!onBad(out, in, inLeft)) return false;
    }
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    // A null input flushes whatever a stateful encoding needs to return to its initial state.
    iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, dst);
    return true;
  }

 private:
  iconv_t m_cd;
};

std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace


std::optional<std::string> ToCodePage(std::uint32_t codePage, std::string_view utf8) {
  if (codePage == kCodePageUtf8) return std::string(utf8);
  Converter converter(IconvName(codePage), "UTF-8");
  if (!converter.Valid()) return std::nullopt;
  std::string out;
  out.reserve(utf8.size());
  converter.Run(utf8, out, [](std::string& o, char*& in, std::size_t& left) {
    // Skips the whole character, so one that is missing from the code page becomes a single '?'
    // rather than one per byte. The minimum with left keeps a sequence cut off at the end from
    // running past the input.
    const std::size_t skip = std::min(left, Utf8SequenceLength(static_cast<unsigned char>(*in)));
    o.push_back('?');
    in += skip;
    left -= skip;
    return true;
  });
  return out;
}

std::optional<std::string> FromCodePage(std::uint32_t codePage, std::string_view bytes, bool strict) {
  if (codePage == kCodePageUtf8) {
    // glibc passes the obsolete 5- and 6-byte forms through unchanged: decode here.
    std::string valid = Utf16ToUtf8(Utf8ToUtf16(bytes));
    // The round trip turns each malformed byte into the three bytes of U+FFFD, so the text comes
    // back unchanged only if it was valid. A genuine U+FFFD in the input passes.
    if (strict && valid != bytes) return std::nullopt;
    return valid;
  }
  Converter converter("UTF-8", IconvName(codePage));
  if (!converter.Valid()) return std::nullopt;
  std::string out;
  // Sized for double-byte pages, where two bytes commonly become three in UTF-8; the string still
  // grows if needed.
  out.reserve(bytes.size() * 3 / 2);
  const bool ok = converter.Run(bytes, out, [strict](std::string& o, char*& in, std::size_t& left) {
    // Stops at the first bad sequence, and the part converted so far is discarded. In lenient mode
    // one byte is skipped at a time, so decoding can resume at the very next byte.
    if (strict) return false;
    o.append("\xEF\xBF\xBD");
    ++in;
    --left;
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace platform::text
