/*
 * Checks the frame arithmetic and the bitmap header reader against plain values, with no COM
 * objects involved. A table of headers goes through GeometryOf, from ordinary sizes to ones whose
 * byte count exceeds 32 bits. Format blocks built in memory then go through ReadBitmapHeader at
 * their exact length and one byte short of it.
 */
#include "framecatch/video_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace framecatch {
namespace {

constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

BitmapInfoHeader Header(std::int32_t width, std::int32_t height, std::uint16_t bits) {
  BitmapInfoHeader header;
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bits;
  return header;
}

TEST(VideoFormat, GeometryIsPositiveAndNeverOverflows) {
  struct Case {
    std::int32_t width, height;
    std::uint16_t bits;
    FrameGeometry expected;
  };
  // 640 x 480 x 24 bits / 8 is 921600 bytes; 3 x 3 x 1 is 9 bits, which gives 1 byte. 65536 x
  // 65536 x 32 bits would be 2^34 bytes, so the count stops at kMax32.
  const Case cases[] = {
      {640, 480, 24, {640, 480, 921600}},
      {640, -480, 24, {640, 480, 921600}},  // top-down rows
      {7, 3, 24, {7, 3, 63}},               // no row padding in this count
      {3, 3, 1, {3, 3, 1}},                 // truncated toward zero
      {0, 480, 24, {0, 480, 0}},
      {-640, 480, 24, {-640, 480, 0}},  // nonsense width: no negative byte count
      {65536, 65536, 32, {65536, 65536, kMax32}},
      {kMax32, std::numeric_limits<std::int32_t>::min(), 0xFFFF, {kMax32, kMax32, kMax32}},
  };
  for (const Case& c : cases) {
    const FrameGeometry g = GeometryOf(Header(c.width, c.height, c.bits));
    EXPECT_EQ(g.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(g.height, c.expected.height) << c.width << "x" << c.height;
    EXPECT_EQ(g.frameBytes, c.expected.frameBytes) << c.width << "x" << c.height;
  }
  // A plain cast to 32 bits would turn this value into -1.
  EXPECT_EQ(ClampToFrameBytes(0xFFFFFFFFll), kMax32);
  EXPECT_EQ(ClampToFrameBytes(-1), 0);
}

TEST(VideoFormat, BitmapHeaderIsReadAtEachBlocksOffsetAndNeverPastTheBlock) {
  const BitmapInfoHeader header = Header(320, 240, 24);
  for (auto [block, offset] : {std::pair{FormatBlock::VideoInfo, kVideoInfoHeaderOffset},
                               std::pair{FormatBlock::VideoInfo2, kVideoInfo2HeaderOffset}}) {
    // The filler makes a read at a wrong offset show up as wrong field values. The block ends
    // right after the header, so one byte less must be refused.
    std::vector<std::uint8_t> data(offset + sizeof header, 0xEE);
    std::memcpy(data.data() + offset, &header, sizeof header);
    const auto read = ReadBitmapHeader(block, data.data(), data.size());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->biWidth, 320);
    EXPECT_EQ(read->biHeight, 240);
    EXPECT_EQ(read->biBitCount, 24);
    EXPECT_FALSE(ReadBitmapHeader(block, data.data(), data.size() - 1).has_value());
    EXPECT_FALSE(ReadBitmapHeader(block, nullptr, 0).has_value());
  }
  // Long enough for either video-info block, so the refusal comes from the kind alone.
  std::vector<std::uint8_t> data(200);
  EXPECT_FALSE(ReadBitmapHeader(FormatBlock::Other, data.data(), data.size()).has_value());
}

}  // namespace
}  // namespace framecatch
