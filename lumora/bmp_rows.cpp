// Windows bitmap files: the core (12-byte) and info (40-byte and later) headers; 1, 4
// and 8 bits with a colour table, 16 and 32 bits plain or with bit fields, 24 bits;
// bottom-up or top-down rows, each read from the file when its turn comes. Compressed
// (RLE) bitmaps are refused. Every size and offset is checked before use.
#include <algorithm>
#include <bit>
#include <vector>

#include "lumora/format_decoders.h"

namespace lumora {
namespace {

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
// The headers and colour table sit in this much of the file's start, or it is no bitmap of ours.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// One channel of a bit-field pixel scaled to 8 bits.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  explicit Field(std::uint32_t m = 0) : mask(m) {
    if (!mask) return;
    shift = std::countr_zero(mask);
    max = mask >> shift;
  }
  std::uint8_t Of(std::uint32_t pixel) const {
    if (!mask) return 0;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
  }
};

class BmpRows final : public RowDecoder {
 public:
  explicit BmpRows(ByteSource& source) : m_source(source) {}

  bool ReadHeader();
  bool Begin(std::size_t budget) override;
  int ReadRows(const PlaneRows& out, int count) override;

 private:
  void ConvertRow(const PlaneRows& out) const;

  ByteSource& m_source;
  std::uint32_t m_bits = 0;
  bool m_topDown = false;
  std::uint64_t m_pixelOffset = 0;
  std::size_t m_stride = 0;
  std::uint8_t m_palette[256][3] = {};
  Field m_red, m_green, m_blue;
  std::vector<std::uint8_t> m_row;
  int m_next = 0;  // the next row to give, counted from the top
};

bool BmpRows::ReadHeader() {
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(m_source.Size(), kMaxHeadBytes)));
  if (!m_source.Seek(0) || m_source.Read(head.data(), head.size()) != head.size()) return false;
  const std::uint8_t* data = head.data();
  const std::size_t size = head.size();
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return false;
  m_pixelOffset = U32(data + 10);
  const std::uint8_t* info = data + 14;
  const std::uint32_t headerSize = U32(info);
  if (headerSize < 12 || 14 + std::size_t{headerSize} > size) return false;

  std::int64_t width, height;
  std::uint32_t compression = kBiRgb, colorsUsed = 0;
  std::size_t paletteEntrySize;
  if (headerSize == 12) {  // core header: 16-bit sizes, 3-byte colour table entries
    width = U16(info + 4);
    height = static_cast<std::int16_t>(U16(info + 6));
    m_bits = U16(info + 10);
    paletteEntrySize = 3;
  } else {
    if (headerSize < 40) return false;
    width = static_cast<std::int32_t>(U32(info + 4));
    height = static_cast<std::int32_t>(U32(info + 8));
    m_bits = U16(info + 14);
    compression = U32(info + 16);
    colorsUsed = U32(info + 32);
    paletteEntrySize = 4;
  }
  m_topDown = height < 0;
  if (m_topDown) height = -height;
  if (width <= 0 || height <= 0 || width * height > kMaxPixels) return false;
  if (compression != kBiRgb && compression != kBiBitfields && compression != kBiAlphaBitfields) return false;

  // Bit fields follow a 40-byte header, or sit inside a later one.
  std::uint32_t masks[3] = {0, 0, 0};
  std::size_t tableStart = 14 + headerSize;
  if (compression != kBiRgb) {
    if (m_bits != 16 && m_bits != 32) return false;
    if (headerSize == 40) {
      if (tableStart + 12 > size) return false;
      for (int i = 0; i < 3; ++i) masks[i] = U32(data + tableStart + 4 * static_cast<std::size_t>(i));
      tableStart += compression == kBiAlphaBitfields ? 16 : 12;
    } else {
      if (headerSize < 52) return false;
      for (int i = 0; i < 3; ++i) masks[i] = U32(info + 40 + 4 * i);
    }
  } else if (m_bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;  // 5-5-5
  } else if (m_bits == 32) {
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
  }

  if (m_bits == 1 || m_bits == 4 || m_bits == 8) {
    const std::uint32_t maxColors = 1u << m_bits;
    const std::uint32_t count = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
    if (tableStart + count * paletteEntrySize > size) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = data + tableStart + i * paletteEntrySize;
      m_palette[i][0] = entry[2], m_palette[i][1] = entry[1], m_palette[i][2] = entry[0];  // stored B, G, R
    }
  } else if (m_bits != 16 && m_bits != 24 && m_bits != 32) {
    return false;
  }
  m_red = Field(masks[0]), m_green = Field(masks[1]), m_blue = Field(masks[2]);

  m_stride = ((static_cast<std::size_t>(width) * m_bits + 31) / 32) * 4;
  // Every row must be in the file: a bitmap is decoded whole or not at all.
  if (m_pixelOffset > m_source.Size() || (m_source.Size() - m_pixelOffset) / m_stride < static_cast<std::uint64_t>(height))
    return false;
  m_pictureWidth = m_width = static_cast<int>(width);
  m_pictureHeight = m_height = static_cast<int>(height);
  return true;
}

bool BmpRows::Begin(std::size_t budget) {
  if (m_stride > budget) return false;
  m_row.resize(m_stride);
  return true;
}

void BmpRows::ConvertRow(const PlaneRows& out) const {
  const std::uint8_t* row = m_row.data();
  for (int x = 0; x < m_width; ++x) {
    std::uint8_t r, g, b;
    switch (m_bits) {
      case 1:
      case 4:
      case 8: {
        const std::size_t bit = static_cast<std::size_t>(x) * m_bits;
        const unsigned index = (row[bit / 8] >> (8 - m_bits - bit % 8)) & ((1u << m_bits) - 1);
        r = m_palette[index][0], g = m_palette[index][1], b = m_palette[index][2];
        break;
      }
      case 24: {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        b = p[0], g = p[1], r = p[2];
        break;
      }
      default: {
        const std::uint32_t pixel =
            m_bits == 16 ? U16(row + static_cast<std::size_t>(x) * 2) : U32(row + static_cast<std::size_t>(x) * 4);
        r = m_red.Of(pixel), g = m_green.Of(pixel), b = m_blue.Of(pixel);
        break;
      }
    }
    out.r[x] = r, out.g[x] = g, out.b[x] = b;
  }
}

int BmpRows::ReadRows(const PlaneRows& out, int count) {
  int given = 0;
  for (; given < count && m_next < m_height; ++given, ++m_next) {
    const std::uint64_t fileRow = static_cast<std::uint64_t>(m_topDown ? m_next : m_height - 1 - m_next);
    if (!m_source.Seek(m_pixelOffset + fileRow * m_stride) || m_source.Read(m_row.data(), m_stride) != m_stride)
      return -1;  // the file shrank under us
    ConvertRow(out.Row(given));
  }
  return given;
}

}  // namespace

std::unique_ptr<RowDecoder> OpenBmpRows(ByteSource& source) {
  auto decoder = std::make_unique<BmpRows>(source);
  if (!decoder->ReadHeader()) return nullptr;
  return decoder;
}

}  // namespace lumora
