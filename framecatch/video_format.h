// The facts about a video media type that the grabber works with, read out of the
// media type once at the COM edge: is it video, which RGB subtype, which format block,
// and that block's bitmap header. Plain values; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace framecatch {

// The 40-byte bitmap header that every video format block carries, in its stored layout.
struct BitmapInfoHeader {
  std::uint32_t biSize = 0;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 0;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

enum class VideoSubtype { Rgb24, Rgb555, Rgb565, Other };
enum class FormatBlock { VideoInfo, VideoInfo2, Other };

struct VideoFormat {
  bool isVideo = false;  // the major type is video
  VideoSubtype subtype = VideoSubtype::Other;
  FormatBlock block = FormatBlock::Other;
  // Present for a video-info block (either version) that is long enough to hold it.
  std::optional<BitmapInfoHeader> header;
};

// Where the bitmap header sits in the two video-info blocks (after the source and
// target rectangles, the bit rates and the frame time; the second version adds
// interlace, copy-protection, aspect-ratio and control fields).
inline constexpr std::size_t kVideoInfoHeaderOffset = 48;
inline constexpr std::size_t kVideoInfo2HeaderOffset = 72;

// The bitmap header of a format block of the given kind; empty for other blocks and
// for a block too short to hold it (a short block is never read past its end).
std::optional<BitmapInfoHeader> ReadBitmapHeader(FormatBlock block, const std::uint8_t* data, std::size_t size);

// Frame geometry as the grabber keeps it: the width as the header gives it, the height
// as a positive number whatever the row order, and the bytes of a frame of that size,
// computed without overflow and kept within 0 .. INT32_MAX.
struct FrameGeometry {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t frameBytes = 0;
};
FrameGeometry GeometryOf(const BitmapInfoHeader& header);

// A byte count from a format (an image size, say) as the grabber's signed 32-bit count.
std::int32_t ClampToFrameBytes(std::int64_t bytes);

}  // namespace framecatch
