/*
 * Decodes a BMP file held in memory into separate red, green and blue planes, top row first.
 * ReadBmp checks the headers, then settles the channel masks or the colour table, then confirms
 * that all pixel rows lie inside the input, and only then allocates the image and converts it
 * pixel by pixel. Each check relies on the ones before it, so their order matters. Input that
 * fails a check yields an empty result.
 */
#include "lumora/bmp_reader.h"

#include <bit>

namespace lumora {
namespace {

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  // The top byte is widened to unsigned first, because shifting it by 24 as a signed int could
  // overflow.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// One channel of a bit-field pixel scaled to 8 bits.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  // For the mask 0x03E0 the shift is 5 and max is 31. An empty mask leaves max at zero, which is
  // why Of returns early instead of dividing by it.
  explicit Field(std::uint32_t m) : mask(m) {
    if (!mask) return;
    shift = std::countr_zero(mask);
    max = mask >> shift;
  }
  std::uint8_t Of(std::uint32_t pixel) const {
    if (!mask) return 0;
    // With max 31, a field value of 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131, rounded
    // down.
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
  }
};

}  // namespace

std::optional<PlanarImage> ReadBmp(const std::uint8_t* data, std::size_t size) {
  // The 14-byte file header plus the smallest info header, so the fixed reads just below stay in
  // bounds.
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
  const std::uint32_t pixelOffset = U32(data + 10);
  const std::uint8_t* info = data + 14;
  const std::uint32_t headerSize = U32(info);
  if (headerSize < 12 || 14 + std::size_t{headerSize} > size) return std::nullopt;

  std::int64_t width, height;
  std::uint32_t bits, compression = kBiRgb, colorsUsed = 0;
  std::size_t paletteEntrySize;
  if (headerSize == 12) {  // core header: 16-bit sizes, 3-byte colour table entries
    width = U16(info + 4);
    height = static_cast<std::int16_t>(U16(info + 6));
    bits = U16(info + 10);
    paletteEntrySize = 3;
  } else {
    if (headerSize < 40) return std::nullopt;
    width = static_cast<std::int32_t>(U32(info + 4));
    height = static_cast<std::int32_t>(U32(info + 8));
    bits = U16(info + 14);
    compression = U32(info + 16);
    colorsUsed = U32(info + 32);
    paletteEntrySize = 4;
  }
  const bool topDown = height < 0;
  // Held in 64 bits, so even the most negative 32-bit height can be negated, and the product in
  // the next check cannot overflow.
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width * height > kMaxPixels) return std::nullopt;
  if (compression != kBiRgb && compression != kBiBitfields && compression != kBiAlphaBitfields) return std::nullopt;

  // Bit fields follow a 40-byte header, or sit inside a later one.
  std::uint32_t masks[3] = {0, 0, 0};
  std::size_t tableStart = 14 + headerSize;
  if (compression != kBiRgb) {
    if (bits != 16 && bits != 32) return std::nullopt;
    if (headerSize == 40) {
      if (tableStart + 12 > size) return std::nullopt;
      for (int i = 0; i < 3; ++i) masks[i] = U32(data + tableStart + 4 * static_cast<std::size_t>(i));
      tableStart += compression == kBiAlphaBitfields ? 16 : 12;
    } else {
      // Three 4-byte masks at offset 40 end at 52.
      if (headerSize < 52) return std::nullopt;
      for (int i = 0; i < 3; ++i) masks[i] = U32(info + 40 + 4 * i);
    }
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;  // 5-5-5
  } else if (bits == 32) {
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
  }

  std::uint8_t palette[256][3] = {};
  if (bits == 1 || bits == 4 || bits == 8) {
    const std::uint32_t maxColors = 1u << bits;
    // A count of zero or one too large for the depth means a full table: 16 entries at 4 bits.
    // With a shorter table the remaining entries stay black, so every index a pixel can hold is
    // defined.
    const std::uint32_t count = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
    if (tableStart + count * paletteEntrySize > size) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = data + tableStart + i * paletteEntrySize;
      palette[i][0] = entry[2], palette[i][1] = entry[1], palette[i][2] = entry[0];  // stored B, G, R
    }
  } else if (bits != 16 && bits != 24 && bits != 32) {
    return std::nullopt;
  }

  // Rows are padded to 4 bytes: 7 pixels of 24 bits are 168 bits, or 21 bytes, stored in 24.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  // Dividing the bytes left by the stride avoids a product that could overflow. The stride is at
  // least 4 here, since width and depth are both positive.
  if (pixelOffset > size || (size - pixelOffset) / stride < static_cast<std::size_t>(height)) return std::nullopt;

  PlanarImage image;
  if (!image.Allocate(static_cast<int>(width), static_cast<int>(height), false)) return std::nullopt;
  const Field red(masks[0]), green(masks[1]), blue(masks[2]);
  for (std::int64_t y = 0; y < height; ++y) {
    // Without a negative height the bottom row is stored first, so output row 0 reads stored row
    // height - 1.
    const std::uint8_t* row = data + pixelOffset + static_cast<std::size_t>(topDown ? y : height - 1 - y) * stride;
    const std::size_t out = static_cast<std::size_t>(y * width);
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t r, g, b;
      switch (bits) {
        case 1:
        case 4:
        case 8: {
          const std::size_t bit = static_cast<std::size_t>(x) * bits;
          // The leftmost pixel sits in the high bits. At 4 bits, x = 2 starts at bit 8 and takes
          // row[1] shifted by 4; x = 3 takes the same byte unshifted. These depths divide 8, so no
          // pixel spans two bytes.
          const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          r = palette[index][0], g = palette[index][1], b = palette[index][2];
          break;
        }
        case 24: {
          const std::uint8_t* p = row + x * 3;
          b = p[0], g = p[1], r = p[2];
          break;
        }
        // Only 16 and 32 bits get here; other depths were refused above.
        default: {
          const std::uint32_t pixel = bits == 16 ? U16(row + x * 2) : U32(row + x * 4);
          r = red.Of(pixel), g = green.Of(pixel), b = blue.Of(pixel);
          break;
        }
      }
      image.r[out + static_cast<std::size_t>(x)] = r;
      image.g[out + static_cast<std::size_t>(x)] = g;
      image.b[out + static_cast<std::size_t>(x)] = b;
    }
  }
  return image;
}

}  // namespace lumora
