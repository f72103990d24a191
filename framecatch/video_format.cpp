#include "framecatch/video_format.h"

#include <cstring>
#include <limits>

namespace framecatch {

std::optional<BitmapInfoHeader> ReadBitmapHeader(FormatBlock block, const std::uint8_t* data, std::size_t size) {
  std::size_t offset = 0;
  switch (block) {
    case FormatBlock::VideoInfo:
      offset = kVideoInfoHeaderOffset;
      break;
    case FormatBlock::VideoInfo2:
      offset = kVideoInfo2HeaderOffset;
      break;
    case FormatBlock::Other:
      return std::nullopt;
  }
  if (data == nullptr || size < offset + sizeof(BitmapInfoHeader)) return std::nullopt;
  BitmapInfoHeader header;
  std::memcpy(&header, data + offset, sizeof header);
  return header;
}

std::int32_t ClampToFrameBytes(std::int64_t bytes) {
  if (bytes < 0) return 0;
  if (bytes > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(bytes);
}

FrameGeometry GeometryOf(const BitmapInfoHeader& header) {
  FrameGeometry geometry;
  geometry.width = header.biWidth;
  // 64-bit: the absolute value of the most negative height does not fit 32 bits.
  std::int64_t height = header.biHeight;
  if (height < 0) height = -height;
  geometry.height = height > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                                        : static_cast<std::int32_t>(height);
  // Bit count times width needs at most 48 bits; the product with the height is only
  // formed when it stays within the largest count of bits whose bytes fit 32 bits.
  constexpr std::int64_t kMaxBits = (std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) * 8 - 1;
  const std::int64_t rowBits = std::int64_t{header.biBitCount} * header.biWidth;
  if (rowBits <= 0 || geometry.height == 0) {
    geometry.frameBytes = 0;
  } else if (rowBits > kMaxBits / geometry.height) {
    geometry.frameBytes = std::numeric_limits<std::int32_t>::max();
  } else {
    geometry.frameBytes = static_cast<std::int32_t>(rowBits * geometry.height / 8);
  }
  return geometry;
}

}  // namespace framecatch
