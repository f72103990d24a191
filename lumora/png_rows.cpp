// PNG files through libpng, a row at a time: every colour type and depth expanded to
// 8-bit RGB, with alpha where the file has an alpha channel or a transparent colour.
// An interlaced file's rows are complete only after its seventh pass: it is read whole
// (within the budget) before its first row is given. Any error, missing image data
// included, gives no picture.
//
// libpng reports errors by a long jump: the functions that call it hold no objects
// with destructors between setjmp and the calls.
#include <png.h>

#include <csetjmp>
#include <vector>

#include "lumora/format_decoders.h"

namespace lumora {
namespace {

void ReadFromSource(png_structp png, png_bytep out, png_size_t size) {
  auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
  if (source->Read(out, size) != size) png_error(png, "the file ends early");
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}  // damage that libpng passes over is not worth a line on stderr

class PngRows final : public RowDecoder {
 public:
  explicit PngRows(ByteSource& source) : m_source(source) {}
  ~PngRows() override {
    if (m_png) png_destroy_read_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr, nullptr);
  }

  bool ReadHeader();
  bool Begin(std::size_t budget) override;
  int ReadRows(const PlaneRows& out, int count) override;

 private:
  bool ReadWhole();

  ByteSource& m_source;
  png_structp m_png = nullptr;
  png_infop m_pngInfo = nullptr;
  bool m_interlaced = false;
  std::size_t m_rowBytes = 0;
  std::vector<png_byte> m_pixels;  // one row, or the whole picture when interlaced
  std::vector<png_bytep> m_rowPointers;
  int m_next = 0;
};

bool PngRows::ReadHeader() {
  if (!m_source.Seek(0)) return false;
  m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
  if (!m_png) return false;
  m_pngInfo = png_create_info_struct(m_png);
  if (!m_pngInfo) return false;
  if (setjmp(png_jmpbuf(m_png))) return false;
  png_set_read_fn(m_png, &m_source, &ReadFromSource);
  png_read_info(m_png, m_pngInfo);
  const png_uint_32 width = png_get_image_width(m_png, m_pngInfo);
  const png_uint_32 height = png_get_image_height(m_png, m_pngInfo);
  if (width == 0 || height == 0 || std::int64_t{width} * height > kMaxPixels) return false;
  const int colorType = png_get_color_type(m_png, m_pngInfo);
  m_alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(m_png, m_pngInfo, PNG_INFO_tRNS) != 0;
  png_set_expand(m_png);  // palette to RGB, small grey depths to 8 bits, tRNS to alpha
  png_set_scale_16(m_png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(m_png);
  m_interlaced = png_set_interlace_handling(m_png) > 1;
  png_read_update_info(m_png, m_pngInfo);
  m_rowBytes = png_get_rowbytes(m_png, m_pngInfo);
  if (m_rowBytes != static_cast<std::size_t>(width) * (m_alpha ? 4 : 3)) return false;
  m_pictureWidth = m_width = static_cast<int>(width);
  m_pictureHeight = m_height = static_cast<int>(height);
  return true;
}

bool PngRows::Begin(std::size_t budget) {
  const std::size_t rows = m_interlaced ? static_cast<std::size_t>(m_height) : 1;
  if (m_rowBytes * rows + rows * sizeof(png_bytep) > budget) return false;
  m_pixels.resize(m_rowBytes * rows);
  if (!m_interlaced) return true;
  m_rowPointers.resize(rows);
  for (std::size_t y = 0; y < rows; ++y) m_rowPointers[y] = m_pixels.data() + y * m_rowBytes;
  return ReadWhole();
}

bool PngRows::ReadWhole() {
  if (setjmp(png_jmpbuf(m_png))) return false;
  png_read_image(m_png, m_rowPointers.data());
  return true;
}

int PngRows::ReadRows(const PlaneRows& out, int count) {
  if (setjmp(png_jmpbuf(m_png))) return -1;
  int given = 0;
  const int channels = m_alpha ? 4 : 3;
  while (given < count && m_next < m_height) {
    const png_byte* p;
    if (m_interlaced) {
      p = m_rowPointers[static_cast<std::size_t>(m_next)];
    } else {
      png_read_row(m_png, m_pixels.data(), nullptr);
      p = m_pixels.data();
    }
    const PlaneRows row = out.Row(given);
    for (int x = 0; x < m_width; ++x, p += channels) {
      row.r[x] = p[0], row.g[x] = p[1], row.b[x] = p[2];
      if (m_alpha) row.a[x] = p[3];
    }
    ++given;
    ++m_next;
  }
  return given;
}

}  // namespace

std::unique_ptr<RowDecoder> OpenPngRows(ByteSource& source) {
  auto decoder = std::make_unique<PngRows>(source);
  if (!decoder->ReadHeader()) return nullptr;
  return decoder;
}

}  // namespace lumora
