#include "platform/text.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(Text, Utf16RoundTripKeepsSurrogatePairs) {
  const std::string mixed = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a é 中 😀 z
  const std::u16string wide = Utf8ToUtf16(mixed);
  EXPECT_EQ(wide.size(), 6u);
  EXPECT_EQ(Utf16ToUtf8(wide), mixed);
  EXPECT_EQ(Utf16Length(mixed), 6u);
}

TEST(Text, WideTextRoundTripsWhateverTheWidthOfWcharT) {
  const std::string mixed = "u7 \xE4\xB8\xAD \xF0\x9F\x98\x80";  // ASCII, a CJK character, an emoji
  const std::wstring wide = Utf8ToWide(mixed);
  EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 7u : 6u);
  EXPECT_EQ(WideToUtf8(wide), mixed);
}

TEST(Text, MalformedInputBecomesReplacementCharacter) {
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\uFFFD\uFFFD");  // cut sequence at the end
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, TruncateCountsUtf16UnitsAndNeverSplitsAPair) {
  EXPECT_EQ(TruncateUtf16(std::string(2000, 'x'), 1023), std::string(1023, 'x'));
  EXPECT_EQ(TruncateUtf16("ab\xF0\x9F\x98\x80", 3), "ab");  // the pair would need 4 units
  EXPECT_EQ(TruncateUtf16("ab\xF0\x9F\x98\x80", 4), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(TruncateUtf16("\xE4\xB8\xAD\xE6\x96\x87", 1), "\xE4\xB8\xAD");  // one unit, three bytes
}

TEST(Text, Utf16LeBytesStopAtTheFirstNull) {
  const std::string bytes = Utf8ToUtf16LeBytes("ab", true);
  EXPECT_EQ(bytes, std::string("a\0b\0\0\0", 6));
  EXPECT_EQ(Utf16LeBytesToUtf8("a\0b\0\0\0c\0", 8), "ab");
  EXPECT_EQ(Utf16LeBytesToUtf8("a\0b", 3), "a");  // an odd trailing byte is ignored
}

TEST(Text, GbkBothWays) {
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  EXPECT_EQ(ToCodePage(kCodePageGbk, chinese), std::string("\xD6\xD0\xCE\xC4"));
  EXPECT_EQ(FromCodePage(kCodePageGbk, "\xD6\xD0\xCE\xC4", true), chinese);
  EXPECT_EQ(FromCodePage(kCodePageGbk, "ok\xFF", true), std::nullopt);  // invalid lead byte
  // Lenient: decoded with a stand-in character (which one is the system's choice).
  const auto lenient = FromCodePage(kCodePageGbk, "ok\xFF", false);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->substr(0, 2), "ok");
  EXPECT_GT(lenient->size(), 2u);
  EXPECT_EQ(ToCodePage(kCodePage1252, chinese), std::string("??"));  // unmappable
}

TEST(Text, Utf8AsACodePageYieldsOnlyValidText) {
  // Old 6-byte and overlong forms, a lone surrogate, a cut-off sequence.
  for (const char* bytes : {"\xFD\xAF\xAF\xAF\xAF\xAF", "\xC0\xAF", "\xED\xA0\x80", "ab\xE4\xB8"}) {
    EXPECT_EQ(FromCodePage(kCodePageUtf8, bytes, true), std::nullopt) << bytes;
    const auto lenient = FromCodePage(kCodePageUtf8, bytes, false);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(*lenient)), *lenient);
  }
  EXPECT_EQ(FromCodePage(kCodePageUtf8, "\xE4\xB8\xAD", true), "\xE4\xB8\xAD");
}

TEST(Text, AnsiCodePageCanBeOverridden) {
  SetAnsiCodePage(kCodePageGbk);
  EXPECT_EQ(AnsiCodePage(), kCodePageGbk);
  SetAnsiCodePage(kCodePage1252);
  EXPECT_EQ(AnsiCodePage(), kCodePage1252);
  SetAnsiCodePage(0);
}

}  // namespace
}  // namespace platform::text
