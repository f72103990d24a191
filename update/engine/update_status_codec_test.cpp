/*
 * Pins the status file's layout by comparing encoded bytes with hand-written ones, so that a
 * change made to writer and reader alike still fails. Further tests cover the borders between
 * length forms, the 8-bit texts that are only read, and malformed input. The helpers build raw
 * bytes, UTF-16 text and sample records, and most expected offsets follow from an empty text
 * taking four bytes.
 */
#include "update/engine/update_status_codec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/text.h"

namespace {

// Takes int values because a braced list of char would reject constants above 127 as narrowing
// where char is signed.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

// Right for ASCII only, where the high byte of the unit is zero. The braces make a string of two
// characters, so the zero byte is kept.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Number and time are fixed; rows differ in name, version and flags only.
CDataFile Row(const char* name, const char* version, std::uint32_t flags) {
  CDataFile row;
  row.SetName(name);
  row.SetVersion(version);
  row.m_number = 7;
  row.m_flags = flags;
  row.m_time = 1700000000;
  return row;
}

UpdateStatusData Sample() {
  UpdateStatusData status;
  status.automatic = 1;
  status.serverVersion = "3.6.0.1";
  status.serverUpdaterVersion = "1.0.0.2";
  status.displayVersion = "3.6";
  status.downloadedCount = 2;
  status.rows = {Row("bin\\core.dll", "3.6.0.1", 3), Row("readme.txt", "3.6.0.1", 11)};
  return status;
}

TEST(UpdateStatusCodec, AnEmptyListIsStoredByteForByte) {
  UpdateStatusData status;
  status.serverVersion = "3.6.0.1";
  status.displayVersion = "3.6";
  const std::string expected = Bytes({0, 0, 0, 0}) +                          // automatic flag
                               Bytes({0xFF, 0xFE, 0xFF, 7}) + Utf16("3.6.0.1") +  // product version
                               Bytes({0xFF, 0xFE, 0xFF, 0}) +                   // updater version: empty
                               Bytes({0xFF, 0xFE, 0xFF, 3}) + Utf16("3.6") +    // display version
                               Bytes({0, 0, 0, 0}) +                            // downloaded count
                               Bytes({0, 0});                                   // no rows
  // Encoding and decoding are both held against the literal bytes, so an error mirrored in the two
  // cannot cancel out.
  EXPECT_EQ(CUpdateStatusCodec::Encode(status), expected);
  const auto decoded = CUpdateStatusCodec::Decode(expected);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, status);
}

TEST(UpdateStatusCodec, RowsAreTheRaw660ByteRecords) {
  const UpdateStatusData status = Sample();
  const std::string bytes = CUpdateStatusCodec::Encode(status);
  // A text takes four bytes of marker and length plus two per unit: 4 + 2 * 7 = 18 and 4 + 2 * 3 =
  // 10. The sum is 4 + 18 + 18 + 10 + 4 + 2 = 56.
  ASSERT_EQ(bytes.size(), 56u + 2 * 660);  // flag, 18 + 18 + 10 bytes of texts, count, row count
  const std::string rows = bytes.substr(bytes.size() - 2 * 660);
  // The row count sits directly before the first record.
  EXPECT_EQ(bytes.substr(bytes.size() - 2 * 660 - 2, 2), Bytes({2, 0}));
  EXPECT_EQ(std::memcmp(rows.data(), &status.rows[0], 660), 0);  // this target is little-endian, as the file
  EXPECT_EQ(std::memcmp(rows.data() + 660, &status.rows[1], 660), 0);
  const auto decoded = CUpdateStatusCodec::Decode(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, status);
  EXPECT_EQ(decoded->rows[1].m_flags, 11u);
}

TEST(UpdateStatusCodec, LongTextsAndLongListsUseTheWiderLengthForms) {
  struct Case {
    std::size_t length;
    std::string prefix;
  };
  // The lengths lie on both sides of each border: 254 is the last in a byte and 255 the first in a
  // word, 0xFFFD the last in a word and 0xFFFE the first in a double word.
  const Case cases[] = {
      {254, Bytes({0xFF, 0xFE, 0xFF, 254})},
      {255, Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00})},
      {0xFFFD, Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF})},
      {0xFFFE, Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    UpdateStatusData status;
    status.displayVersion = std::string(c.length, 'v');
    const std::string bytes = CUpdateStatusCodec::Encode(status);
    const std::size_t displayAt = 4 + 4 + 4;  // after the flag and two empty texts
    EXPECT_EQ(bytes.substr(displayAt, c.prefix.size()), c.prefix) << c.length;
    const auto decoded = CUpdateStatusCodec::Decode(bytes);
    ASSERT_TRUE(decoded) << c.length;
    EXPECT_EQ(decoded->displayVersion, status.displayVersion);
  }

  UpdateStatusData many;
  // The smallest count that no longer fits the word form, as FFFF is its escape.
  many.rows.resize(0xFFFF, Row("a", "1", 3));
  const std::string bytes = CUpdateStatusCodec::Encode(many);
  // Offset 20 is the row count: 4 for the flag, 3 * 4 for the empty texts and 4 for the downloaded
  // count.
  EXPECT_EQ(bytes.substr(20, 6), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  const auto decoded = CUpdateStatusCodec::Decode(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rows.size(), 0xFFFFu);
}

TEST(UpdateStatusCodec, EightBitTextsAreReadInTheAnsiCodePage) {
  // The reader asks for the code page during Decode, so it has to be set before that call.
  platform::text::SetAnsiCodePage(platform::text::kCodePageGbk);
  const std::string gbk = *platform::text::ToCodePage(platform::text::kCodePageGbk, "版本3.6");
  // The length bytes have no marker before them: 7 for the version, then the GBK text's size in
  // bytes, then FF 00 01 for 256. The last six bytes are a downloaded count of 1 and a row count
  // of 0.
  const std::string bytes = Bytes({0, 0, 0, 0}) + Bytes({7}) + "3.6.0.1" +
                            Bytes({static_cast<int>(gbk.size())}) + gbk +
                            Bytes({0xFF, 0x00, 0x01}) + std::string(256, 'd') +  // a word length
                            Bytes({1, 0, 0, 0, 0, 0});
  const auto decoded = CUpdateStatusCodec::Decode(bytes);
  // Set back before the assertion, because a failed ASSERT_TRUE leaves the test at once and the
  // setting would carry over into later tests.
  platform::text::SetAnsiCodePage(0);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->serverVersion, "3.6.0.1");
  EXPECT_EQ(decoded->serverUpdaterVersion, "版本3.6");
  EXPECT_EQ(decoded->displayVersion, std::string(256, 'd'));
  EXPECT_EQ(decoded->downloadedCount, 1);
  EXPECT_TRUE(decoded->rows.empty());
}

TEST(UpdateStatusCodec, EveryTruncationIsMalformedAndTrailingBytesAreIgnored) {
  const std::string bytes = CUpdateStatusCodec::Encode(Sample());
  // Starts with no bytes at all and ends one byte short of the last record. The row count comes
  // before the rows, so a missing row is noticed as well.
  for (std::size_t size = 0; size < bytes.size(); ++size)
    EXPECT_FALSE(CUpdateStatusCodec::Decode(std::string_view(bytes).substr(0, size))) << size;
  const auto withTail = CUpdateStatusCodec::Decode(bytes + "tail");
  ASSERT_TRUE(withTail);
  EXPECT_EQ(*withTail, Sample());
}

TEST(UpdateStatusCodec, LengthsBeyondTheFileAreMalformedWithoutAllocating) {
  const std::string head = Bytes({0, 0, 0, 0});
  // Three empty texts of four bytes each, which bring the reader to the downloaded count.
  const std::string emptyTexts = Bytes({0xFF, 0xFE, 0xFF, 0, 0xFF, 0xFE, 0xFF, 0, 0xFF, 0xFE, 0xFF, 0});
  // The first two cases pass the texts and fail at the row count: 0xFFFFFFFF rows exceed the 660
  // bytes left, and one row needs 660 where 330 remain. The others fail in the first text; the
  // last one announces two units, so four bytes, and has three.
  const std::string cases[] = {
      // a row count of 0xFFFFFFFF
      head + emptyTexts + Bytes({0, 0, 0, 0}) + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + std::string(660, 'x'),
      // one row announced, half of it there
      head + emptyTexts + Bytes({0, 0, 0, 0}) + Bytes({1, 0}) + std::string(330, 'x'),
      // a UTF-16 text of 0xFFFFFFFE units
      head + Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}) + std::string(64, 'x'),
      // an 8-bit text of 0xFFFFFFFF bytes
      head + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + std::string(64, 'x'),
      // a UTF-16 text with an odd byte missing
      head + Bytes({0xFF, 0xFE, 0xFF, 2, 'a', 0, 'b'}),
  };
  for (const std::string& bytes : cases) EXPECT_FALSE(CUpdateStatusCodec::Decode(bytes)) << bytes.size();
}

}  // namespace
