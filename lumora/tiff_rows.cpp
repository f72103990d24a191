// TIFF files through libtiff's RGBA interface (every photometric kind and depth that
// libtiff converts), the first page, one strip or one row of tiles at a time. Any
// error, in the file or in a strip's data, gives no picture.
#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "lumora/format_decoders.h"

namespace lumora {
namespace {

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (size <= 0) return 0;
  return static_cast<tmsize_t>(static_cast<ByteSource*>(handle)->Read(buffer, static_cast<std::size_t>(size)));
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<ByteSource*>(handle);
  std::uint64_t target = offset;
  if (whence == SEEK_CUR) target = source->Position() + offset;
  if (whence == SEEK_END) target = source->Size() + offset;
  // libtiff seeks past the end only to write; for reading that is an error.
  if (!source->Seek(target)) return static_cast<toff_t>(-1);
  return target;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<ByteSource*>(handle)->Size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }  // handled: nothing on stderr

// libtiff never allocates more than this in one piece for us.
constexpr tmsize_t kMaxSingleAllocation = 128 * 1024 * 1024;

class TiffRows final : public RowDecoder {
 public:
  explicit TiffRows(ByteSource& source) : m_source(source) {}
  ~TiffRows() override {
    if (m_tiff) TIFFClose(m_tiff);
  }

  bool ReadHeader();
  bool Begin(std::size_t budget) override;
  int ReadRows(const PlaneRows& out, int count) override;

 private:
  bool FillBand(int top);

  ByteSource& m_source;
  TIFF* m_tiff = nullptr;
  bool m_tiled = false;
  std::uint32_t m_bandHeight = 0;  // rows per strip, or the tile height
  std::uint32_t m_tileWidth = 0;
  std::vector<std::uint32_t> m_band;  // ABGR pixels of the current band, rows from its top
  std::vector<std::uint32_t> m_tile;
  int m_bandTop = -1;
  int m_next = 0;
};

bool TiffRows::ReadHeader() {
  if (!m_source.Seek(0)) return false;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, &Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &Quiet, nullptr);
  m_tiff = TIFFClientOpenExt("picture", "rm", &m_source, &ReadProc, &WriteProc, &SeekProc, &CloseProc, &SizeProc,
                             &MapProc, &UnmapProc, options);
  TIFFOpenOptionsFree(options);
  if (!m_tiff) return false;
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height) ||
      width == 0 || height == 0 || std::int64_t{width} * height > kMaxPixels)
    return false;
  char message[1024];
  if (!TIFFRGBAImageOK(m_tiff, message)) return false;
  std::uint16_t extraCount = 0;
  std::uint16_t* extra = nullptr;
  if (TIFFGetFieldDefaulted(m_tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra)
    m_alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
  m_tiled = TIFFIsTiled(m_tiff) != 0;
  if (m_tiled) {
    std::uint32_t tileHeight = 0;
    if (!TIFFGetField(m_tiff, TIFFTAG_TILEWIDTH, &m_tileWidth) || !TIFFGetField(m_tiff, TIFFTAG_TILELENGTH, &tileHeight) ||
        m_tileWidth == 0 || tileHeight == 0 || std::uint64_t{m_tileWidth} * tileHeight > kMaxPixels)
      return false;
    m_bandHeight = tileHeight;
  } else {
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    m_bandHeight = rowsPerStrip == 0 ? height : std::min(rowsPerStrip, height);
  }
  m_pictureWidth = m_width = static_cast<int>(width);
  m_pictureHeight = m_height = static_cast<int>(height);
  return true;
}

bool TiffRows::Begin(std::size_t budget) {
  // The band and a tile as RGBA, and libtiff's own buffers of one strip or tile (its
  // compressed and decoded data).
  const std::uint64_t bandWidth = m_tiled ? (m_width + std::uint64_t{m_tileWidth} - 1) / m_tileWidth * m_tileWidth
                                          : static_cast<std::uint64_t>(m_width);
  const std::uint64_t band = bandWidth * m_bandHeight * 4;
  const std::uint64_t tile = m_tiled ? std::uint64_t{m_tileWidth} * m_bandHeight * 4 : 0;
  const std::uint64_t library = 2 * static_cast<std::uint64_t>(std::max<tmsize_t>(0, m_tiled ? TIFFTileSize(m_tiff) : TIFFStripSize(m_tiff)));
  if (band + tile + library > budget) return false;
  m_band.resize(static_cast<std::size_t>(bandWidth * m_bandHeight));
  m_tile.resize(static_cast<std::size_t>(tile / 4));
  return true;
}

bool TiffRows::FillBand(int top) {
  const std::uint32_t rows = std::min<std::uint32_t>(m_bandHeight, static_cast<std::uint32_t>(m_height - top));
  if (!m_tiled) {
    // libtiff's raster holds the strip's rows from its bottom up.
    if (!TIFFReadRGBAStripExt(m_tiff, static_cast<std::uint32_t>(top), m_band.data(), 1)) return false;
    for (std::uint32_t y = 0; y < rows / 2; ++y)
      std::swap_ranges(m_band.begin() + static_cast<std::ptrdiff_t>(y * m_width),
                       m_band.begin() + static_cast<std::ptrdiff_t>((y + 1) * m_width),
                       m_band.begin() + static_cast<std::ptrdiff_t>((rows - 1 - y) * m_width));
  } else {
    // Each tile's raster is a whole tile from its bottom up, the part inside the picture at its top.
    const std::size_t bandWidth = m_band.size() / m_bandHeight;
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(m_width); x += m_tileWidth) {
      if (!TIFFReadRGBATileExt(m_tiff, x, static_cast<std::uint32_t>(top), m_tile.data(), 1)) return false;
      for (std::uint32_t y = 0; y < rows; ++y)
        std::copy_n(m_tile.begin() + static_cast<std::ptrdiff_t>((m_bandHeight - 1 - y) * m_tileWidth), m_tileWidth,
                    m_band.begin() + static_cast<std::ptrdiff_t>(y * bandWidth + x));
    }
  }
  m_bandTop = top;
  return true;
}

int TiffRows::ReadRows(const PlaneRows& out, int count) {
  const std::size_t bandWidth = m_band.size() / m_bandHeight;
  int given = 0;
  for (; given < count && m_next < m_height; ++given, ++m_next) {
    const int top = m_next - m_next % static_cast<int>(m_bandHeight);
    if (top != m_bandTop && !FillBand(top)) return -1;
    const std::uint32_t* p = m_band.data() + static_cast<std::size_t>(m_next - top) * bandWidth;
    const PlaneRows row = out.Row(given);
    for (int x = 0; x < m_width; ++x) {
      row.r[x] = static_cast<std::uint8_t>(TIFFGetR(p[x]));
      row.g[x] = static_cast<std::uint8_t>(TIFFGetG(p[x]));
      row.b[x] = static_cast<std::uint8_t>(TIFFGetB(p[x]));
      if (row.a) row.a[x] = static_cast<std::uint8_t>(TIFFGetA(p[x]));
    }
  }
  return given;
}

}  // namespace

std::unique_ptr<RowDecoder> OpenTiffRows(ByteSource& source) {
  auto decoder = std::make_unique<TiffRows>(source);
  if (!decoder->ReadHeader()) return nullptr;
  return decoder;
}

}  // namespace lumora
