// GIF files through giflib, one line at a time: the first frame on its canvas, with its
// transparent colour, and transparency wherever the frame leaves the canvas. A frame
// whose lines do not all decode gives no picture: giflib leaves the lines that it
// never produced as whatever the memory held before.
#include <gif_lib.h>

#include <algorithm>
#include <vector>

#include "lumora/format_decoders.h"

namespace lumora {
namespace {

int ReadFromSource(GifFileType* gif, GifByteType* out, int count) {
  return static_cast<int>(static_cast<ByteSource*>(gif->UserData)->Read(out, static_cast<std::size_t>(count)));
}

class GifRows final : public RowDecoder {
 public:
  explicit GifRows(ByteSource& source) : m_source(source) {}
  ~GifRows() override {
    if (m_gif) DGifCloseFile(m_gif, nullptr);
  }

  bool ReadHeader();
  bool Begin(std::size_t budget) override;
  int ReadRows(const PlaneRows& out, int count) override;

 private:
  // The frame's line for canvas row y: read now, or taken from the interlaced frame.
  const GifByteType* FrameLine(int frameY);

  ByteSource& m_source;
  GifFileType* m_gif = nullptr;
  GifImageDesc m_frame{};
  GifColorType m_colors[256] = {};
  int m_colorCount = 0;
  int m_transparent = NO_TRANSPARENT_COLOR;
  std::vector<GifByteType> m_pixels;  // one line, or the whole frame when interlaced
  int m_linesRead = 0;                // lines of a plain frame read so far
  int m_next = 0;                     // the next canvas row to give
};

bool GifRows::ReadHeader() {
  if (!m_source.Seek(0)) return false;
  int error = 0;
  m_gif = DGifOpen(&m_source, &ReadFromSource, &error);
  if (!m_gif || m_gif->SWidth <= 0 || m_gif->SHeight <= 0 ||
      std::int64_t{m_gif->SWidth} * m_gif->SHeight > kMaxPixels)
    return false;
  // Extensions up to the first frame: only the graphic control block matters here.
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(m_gif, &record) != GIF_OK) return false;
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record != EXTENSION_RECORD_TYPE) return false;  // the file ends without a frame
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(m_gif, &code, &block) != GIF_OK) return false;
    bool first = true;
    while (block) {
      if (first && code == GRAPHICS_EXT_FUNC_CODE) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) m_transparent = control.TransparentColor;
      }
      first = false;
      if (DGifGetExtensionNext(m_gif, &block) != GIF_OK) return false;
    }
  }
  if (DGifGetImageDesc(m_gif) != GIF_OK) return false;
  m_frame = m_gif->Image;
  const ColorMapObject* map = m_frame.ColorMap ? m_frame.ColorMap : m_gif->SColorMap;
  if (!map || m_frame.Width <= 0 || m_frame.Height <= 0 || std::int64_t{m_frame.Width} * m_frame.Height > kMaxPixels)
    return false;
  m_colorCount = std::min(map->ColorCount, 256);
  std::copy(map->Colors, map->Colors + m_colorCount, m_colors);
  const bool coversCanvas =
      m_frame.Left == 0 && m_frame.Top == 0 && m_frame.Width >= m_gif->SWidth && m_frame.Height >= m_gif->SHeight;
  m_pictureWidth = m_width = m_gif->SWidth;
  m_pictureHeight = m_height = m_gif->SHeight;
  m_alpha = m_transparent != NO_TRANSPARENT_COLOR || !coversCanvas;
  return true;
}

bool GifRows::Begin(std::size_t budget) {
  if (!m_frame.Interlace) {
    if (static_cast<std::size_t>(m_frame.Width) > budget) return false;
    m_pixels.resize(static_cast<std::size_t>(m_frame.Width));
    return true;
  }
  // Interlaced lines come in four passes: the frame is read whole before its first row.
  const std::size_t bytes = static_cast<std::size_t>(m_frame.Width) * static_cast<std::size_t>(m_frame.Height);
  if (bytes > budget) return false;
  m_pixels.resize(bytes);
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < m_frame.Height; y += kStep[pass])
      if (DGifGetLine(m_gif, m_pixels.data() + static_cast<std::size_t>(y) * m_frame.Width, m_frame.Width) != GIF_OK)
        return false;
  return true;
}

const GifByteType* GifRows::FrameLine(int frameY) {
  if (m_frame.Interlace) return m_pixels.data() + static_cast<std::size_t>(frameY) * m_frame.Width;
  // Plain lines come in order; those above the canvas are read and passed over.
  while (m_linesRead <= frameY) {
    if (DGifGetLine(m_gif, m_pixels.data(), m_frame.Width) != GIF_OK) return nullptr;
    ++m_linesRead;
  }
  return m_pixels.data();
}

int GifRows::ReadRows(const PlaneRows& out, int count) {
  int given = 0;
  for (; given < count && m_next < m_height; ++given, ++m_next) {
    const PlaneRows row = out.Row(given);
    std::fill_n(row.r, m_width, 0);
    std::fill_n(row.g, m_width, 0);
    std::fill_n(row.b, m_width, 0);
    if (row.a) std::fill_n(row.a, m_width, 0);
    const int frameY = m_next - m_frame.Top;
    if (frameY < 0 || frameY >= m_frame.Height) continue;
    const GifByteType* line = FrameLine(frameY);
    if (!line) return -1;
    const int from = std::max(0, m_frame.Left), to = std::min(m_width, m_frame.Left + m_frame.Width);
    for (int x = from; x < to; ++x) {
      const int index = line[x - m_frame.Left];
      if (index == m_transparent || index >= m_colorCount) continue;
      row.r[x] = m_colors[index].Red;
      row.g[x] = m_colors[index].Green;
      row.b[x] = m_colors[index].Blue;
      if (row.a) row.a[x] = 0xFF;
    }
  }
  return given;
}

}  // namespace

std::unique_ptr<RowDecoder> OpenGifRows(ByteSource& source) {
  auto decoder = std::make_unique<GifRows>(source);
  if (!decoder->ReadHeader()) return nullptr;
  return decoder;
}

}  // namespace lumora
