#include "framecatch/frame_grabber_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace framecatch {
namespace {

VideoFormat Rgb24(std::int32_t width, std::int32_t height, FormatBlock block = FormatBlock::VideoInfo) {
  VideoFormat format;
  format.isVideo = true;
  format.subtype = VideoSubtype::Rgb24;
  format.block = block;
  BitmapInfoHeader header;
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biBitCount = 24;
  header.biSizeImage = static_cast<std::uint32_t>(((width * 3 + 3) & ~3) * (height < 0 ? -height : height));
  format.header = header;
  return format;
}

// A frame whose every byte tells its row: row r is filled with (r * 7 + 1) & 0xFF,
// varied within the row so that a shifted copy shows too.
std::vector<std::uint8_t> Frame(std::size_t rows, std::size_t rowSize) {
  std::vector<std::uint8_t> frame(rows * rowSize);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t i = 0; i < rowSize; ++i) frame[r * rowSize + i] = static_cast<std::uint8_t>(r * 7 + 1 + i % 3);
  return frame;
}

TEST(FrameGrabberCore, TakesOnlyRgb24VideoWithTheFirstVideoInfoBlock) {
  VideoFormat good = Rgb24(640, 480);
  EXPECT_TRUE(FrameGrabberCore::AcceptsInput(good));
  VideoFormat notVideo = good;
  notVideo.isVideo = false;
  VideoFormat yuy2 = good;
  yuy2.subtype = VideoSubtype::Other;
  VideoFormat rgb565 = good;
  rgb565.subtype = VideoSubtype::Rgb565;
  VideoFormat shortBlock = good;
  shortBlock.header.reset();
  for (const VideoFormat& bad : {notVideo, yuy2, rgb565, shortBlock, Rgb24(640, 480, FormatBlock::VideoInfo2),
                                 Rgb24(640, 480, FormatBlock::Other)})
    EXPECT_FALSE(FrameGrabberCore::AcceptsInput(bad));

  EXPECT_TRUE(FrameGrabberCore::AcceptsTransform(good, good));
  EXPECT_FALSE(FrameGrabberCore::AcceptsTransform(good, rgb565));
  EXPECT_FALSE(FrameGrabberCore::AcceptsTransform(rgb565, rgb565));
  EXPECT_FALSE(FrameGrabberCore::AcceptsTransform(yuy2, good));
}

TEST(FrameGrabberCore, GeometryComesFromTheFirstVideoInfoBlockAndTheImageSize) {
  FrameGrabberCore core;
  EXPECT_EQ(core.FrameBytes(), 0);
  core.SetMediaType(Rgb24(320, 240, FormatBlock::VideoInfo2));  // ignored
  EXPECT_EQ(core.Width(), 0);
  core.SetMediaType(Rgb24(641, -480));
  EXPECT_EQ(core.Width(), 641);
  EXPECT_EQ(core.Height(), 480);
  EXPECT_EQ(core.FrameBytes(), 641 * 480 * 3);
  core.SetOutputImageSize(644 * 480 * 3);  // padded rows
  EXPECT_EQ(core.FrameBytes(), 644 * 480 * 3);
  core.SetOutputImageSize(0xFFFFFFFFu);
  EXPECT_EQ(core.FrameBytes(), 0x7FFFFFFF);
}

// Line doubling replaces each odd row with the even row before it, only above 360 rows;
// with an odd height the last row is its own.
TEST(FrameGrabberCore, LineDoublingCopiesEvenRowsOverOddRowsAbove360Lines) {
  struct Case {
    std::int32_t height;
    bool doubling;
    bool expectDoubled;
  };
  const Case cases[] = {{480, true, true}, {481, true, true}, {360, true, false}, {480, false, false}};
  constexpr std::size_t kWidth = 8, kRow = kWidth * 3;
  for (const Case& c : cases) {
    FrameGrabberCore core;
    core.SetMediaType(Rgb24(kWidth, c.height));
    core.SetLineDoubling(c.doubling);
    const auto input = Frame(c.height, kRow);
    std::vector<std::uint8_t> output(input.size()), grabbed(input.size(), 0xAA);
    core.PostGrab(grabbed.data());
    ASSERT_EQ(core.Transform(input.data(), input.size(), output.data(), output.size()),
              FrameGrabberCore::TransformResult::Delivered);
    EXPECT_EQ(output, input) << "the passing frame is never changed";
    EXPECT_TRUE(core.IsGrabDone());
    for (std::int32_t row = 0; row < c.height; ++row) {
      const bool replaced = c.expectDoubled && row % 2 == 1;
      const std::uint8_t* expected = &input[(replaced ? row - 1 : row) * kRow];
      ASSERT_EQ(std::memcmp(&grabbed[row * kRow], expected, kRow), 0) << "height " << c.height << " row " << row;
    }
  }
}

TEST(FrameGrabberCore, MissingOrTooSmallBuffersLeaveTheRequestPending) {
  FrameGrabberCore core;
  core.SetMediaType(Rgb24(4, 4));
  auto input = Frame(4, 12);
  std::vector<std::uint8_t> output(input.size(), 0x55), grabbed(input.size(), 0xAA);
  core.PostGrab(grabbed.data());

  EXPECT_EQ(core.Transform(nullptr, 48, output.data(), output.size()), FrameGrabberCore::TransformResult::Dropped);
  EXPECT_EQ(core.Transform(input.data(), input.size(), nullptr, 48), FrameGrabberCore::TransformResult::Dropped);
  // Smaller output: passed on as it is, nothing copied anywhere.
  EXPECT_EQ(core.Transform(input.data(), input.size(), output.data(), output.size() - 1),
            FrameGrabberCore::TransformResult::Delivered);
  EXPECT_EQ(output, std::vector<std::uint8_t>(input.size(), 0x55));
  EXPECT_EQ(grabbed, std::vector<std::uint8_t>(input.size(), 0xAA));
  EXPECT_FALSE(core.IsGrabDone());

  // A larger output takes the whole input buffer, the rest stays.
  output.resize(input.size() + 4, 0x55);
  core.Transform(input.data(), input.size(), output.data(), output.size());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin()));
  EXPECT_EQ(output.back(), 0x55);
  EXPECT_EQ(grabbed, input);
}

// The format may claim a larger frame than the samples carry: the grab copies what
// the input holds and nothing more, doubling included.
TEST(FrameGrabberCore, GrabNeverReadsPastTheInputBuffer) {
  for (bool doubling : {false, true}) {
    FrameGrabberCore core;
    core.SetMediaType(Rgb24(4, 400));
    core.SetLineDoubling(doubling);
    const std::size_t claimed = static_cast<std::size_t>(core.FrameBytes());
    // An exact-size heap block so that ASan catches any read past it.
    const auto shortFrame = Frame(101, 12);
    std::vector<std::uint8_t> output(shortFrame.size()), grabbed(claimed, 0xAA);
    core.PostGrab(grabbed.data());
    core.Transform(shortFrame.data(), shortFrame.size(), output.data(), output.size());
    EXPECT_TRUE(core.IsGrabDone());
    for (std::size_t row = 0; row < 101; ++row) {
      // Only whole pairs inside the input are doubled; the lone last row is copied.
      const std::size_t source = doubling && row < 100 ? row & ~std::size_t{1} : row;
      ASSERT_EQ(std::memcmp(&grabbed[row * 12], &shortFrame[source * 12], 12), 0) << row;
    }
    EXPECT_EQ(grabbed[101 * 12], 0xAA) << "bytes past the input are left alone";
  }
}

TEST(FrameGrabberCore, WaitingGrabPollsUntilTakenStoppedOrTimedOut) {
  int polls = 0;
  std::function<void()> onPoll;
  FrameGrabberCore core([&](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, FrameGrabberCore::kPollInterval);
    ++polls;
    if (onPoll) onPoll();
  });
  std::uint8_t buffer[4];

  // Nothing arrives: 301 polls, then failure, with the request left in place.
  core.PostGrab(buffer);
  EXPECT_FALSE(core.WaitForGrab([] { return true; }));
  EXPECT_EQ(polls, FrameGrabberCore::kMaxPolls + 1);
  EXPECT_FALSE(core.IsGrabDone());

  // Taken on the fifth poll.
  polls = 0;
  onPoll = [&] {
    if (polls == 5) core.CancelGrab();
  };
  EXPECT_TRUE(core.WaitForGrab([] { return true; }));
  EXPECT_EQ(polls, 5);

  // The filter stops: success, though the request still waits for a frame.
  polls = 0;
  onPoll = nullptr;
  core.PostGrab(buffer);
  bool running = true;
  onPoll = [&] { running = polls < 3; };
  EXPECT_TRUE(core.WaitForGrab([&] { return running; }));
  EXPECT_EQ(polls, 3);
  EXPECT_FALSE(core.IsGrabDone());

  core.CancelGrab();
  core.CancelGrab();  // nothing pending: harmless
  EXPECT_TRUE(core.IsGrabDone());
}

}  // namespace
}  // namespace framecatch
