// Linux backend of pictures. A decoded picture is its open file and its header: every
// scaling reads it again, row by row, scaled as it is read (picture_scaling.h), so that
// only the reduced picture is ever held whole, within kPictureMemoryBound; a scaling
// that would need more gives an empty picture, as a decoder that runs out of memory
// does. Encoding: libjpeg a row at a time, giflib with its colour quantizer.
#include <gif_lib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <new>
#include <vector>

#include <jpeglib.h>

#include "lumora/byte_source.h"
#include "lumora/picture.h"
#include "lumora/planar_image.h"
#include "lumora/picture_scaling.h"
#include "lumora/row_decoder.h"
#include "platform/filesystem.h"

namespace lumora {

// The libraries used here need no process-wide start or stop, so the scope does nothing and
// m_token stays 0.
ImagingScope::ImagingScope() = default;
ImagingScope::~ImagingScope() = default;

namespace {

constexpr int kJpegQuality = 75;  // the encoder's default setting, as the system's encoder has it

// libjpeg's compressor, writing a picture a row at a time. libjpeg reports errors by a
// long jump back into Write, whose frame holds no objects with destructors.
class JpegWriter {
 public:
  JpegWriter() {
    m_info.err = jpeg_std_error(&m_errors.manager);
    m_errors.manager.error_exit = &OnError;
  }
  ~JpegWriter() {
    if (m_created) jpeg_destroy_compress(&m_info);
  }

  bool Write(const PlanarImage& image, std::FILE* file) {
    m_row.resize(static_cast<std::size_t>(image.width) * 3);
    if (setjmp(m_errors.jump)) return false;
    jpeg_create_compress(&m_info);
    m_created = true;
    jpeg_stdio_dest(&m_info, file);
    m_info.image_width = static_cast<JDIMENSION>(image.width);
    m_info.image_height = static_cast<JDIMENSION>(image.height);
    m_info.input_components = 3;
    m_info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&m_info);  // 4:2:0, standard tables
    jpeg_set_quality(&m_info, kJpegQuality, TRUE);
    jpeg_start_compress(&m_info, TRUE);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
      const std::size_t at = y * static_cast<std::size_t>(image.width);
      for (std::size_t x = 0; x < static_cast<std::size_t>(image.width); ++x) {
        m_row[x * 3] = image.r[at + x];
        m_row[x * 3 + 1] = image.g[at + x];
        m_row[x * 3 + 2] = image.b[at + x];
      }
      JSAMPROW rows[1] = {m_row.data()};
      jpeg_write_scanlines(&m_info, rows, 1);
    }
    jpeg_finish_compress(&m_info);
    return true;
  }

 private:
  struct ErrorManager {
    jpeg_error_mgr manager;  // first: libjpeg hands its address back
    std::jmp_buf jump;
  };
  [[noreturn]] static void OnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
  }

  ErrorManager m_errors{};
  jpeg_compress_struct m_info{};
  bool m_created = false;
  std::vector<JSAMPLE> m_row;
};

int WriteToFile(GifFileType* gif, const GifByteType* data, int count) {
  return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(gif->UserData)));
}

// 256 colours (255 and a transparent one when the picture has transparency), chosen
// by giflib's median-cut quantizer.
bool WriteGif(const PlanarImage& image, std::FILE* file) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::vector<GifByteType> indexes(count);
  GifColorType colors[256] = {};
  int colorCount = image.hasAlpha ? 255 : 256;
  // The quantizer takes its planes as non-const; it only reads them.
  if (GifQuantizeBuffer(static_cast<unsigned>(image.width), static_cast<unsigned>(image.height), &colorCount,
                        const_cast<GifByteType*>(image.r.data()), const_cast<GifByteType*>(image.g.data()),
                        const_cast<GifByteType*>(image.b.data()), indexes.data(), colors) != GIF_OK)
    return false;
  const int transparent = image.hasAlpha ? 255 : NO_TRANSPARENT_COLOR;
  if (image.hasAlpha)
    for (std::size_t i = 0; i < count; ++i)
      if (image.a[i] < 128) indexes[i] = static_cast<GifByteType>(transparent);

  int error = 0;
  GifFileType* gif = EGifOpen(file, &WriteToFile, &error);
  if (!gif) return false;
  ColorMapObject* map = GifMakeMapObject(256, colors);
  bool ok = map != nullptr;
  EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, image.width, image.height, 8, 0, map) == GIF_OK;
  if (ok && transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < image.height; ++y)
    ok = EGifPutLine(gif, indexes.data() + static_cast<std::size_t>(y) * image.width, image.width) == GIF_OK;
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  return ok;
}

}  // namespace

struct Picture::Impl {
  // A decoded file: its declared size, read again for every scaling. A scaled
  // picture: its pixels.
  std::unique_ptr<FileSource> file;
  int fileWidth = 0, fileHeight = 0;
  PlanarImage pixels;

  int Width() const { return file ? fileWidth : pixels.width; }
  int Height() const { return file ? fileHeight : pixels.height; }
};

Picture::Picture(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Picture::~Picture() = default;
int Picture::Width() const { return m_impl->Width(); }
int Picture::Height() const { return m_impl->Height(); }

std::unique_ptr<Picture> Picture::Decode(const std::string& path) try {
  auto impl = std::make_unique<Impl>();
  // Only a picture's header is read now; anything else stays an empty picture.
  if (auto file = FileSource::Open(path)) {
    if (const auto decoder = OpenRowDecoder(*file)) {
      impl->fileWidth = decoder->PictureWidth();
      impl->fileHeight = decoder->PictureHeight();
      impl->file = std::move(file);
    }
  }
  return std::make_unique<Picture>(std::move(impl));
} catch (const std::bad_alloc&) {
  return nullptr;
}

std::unique_ptr<Picture> Picture::Scale(double factor) const try {
  auto impl = std::make_unique<Impl>();
  const int width = static_cast<int>(Width() * factor);
  const int height = static_cast<int>(Height() * factor);
  if (width <= 0 || height <= 0) return std::make_unique<Picture>(std::move(impl));
  if (m_impl->file) {
    impl->pixels = DecodeScaled(*m_impl->file, width, height, kPictureMemoryBound).value_or(PlanarImage{});
  } else if (width == m_impl->pixels.width && height == m_impl->pixels.height) {
    impl->pixels = m_impl->pixels;
  } else if (!impl->pixels.Allocate(width, height, m_impl->pixels.hasAlpha) || !ScalePlanes(m_impl->pixels, impl->pixels)) {
    impl->pixels = PlanarImage{};
  }
  return std::make_unique<Picture>(std::move(impl));
} catch (const std::bad_alloc&) {
  return nullptr;
}

bool Picture::SaveAs(const std::string& path, const std::string& mimeType) const {
  const bool jpeg = mimeType == kMimeJpeg;
  if (!jpeg && mimeType != kMimeGif) return false;
  bool written = false;
  try {
    // A decoded file is read at full size only here (a bitmap saved unscaled).
    std::optional<PlanarImage> decoded;
    const PlanarImage* pixels = &m_impl->pixels;
    if (m_impl->file) {
      decoded = DecodeScaled(*m_impl->file, m_impl->fileWidth, m_impl->fileHeight, kPictureMemoryBound);
      pixels = decoded ? &*decoded : nullptr;
    }
    if (pixels && !pixels->Empty()) {
      if (std::FILE* file = platform::OpenFile(path, "wb")) {
        written = jpeg ? JpegWriter().Write(*pixels, file) : WriteGif(*pixels, file);
        written = std::fclose(file) == 0 && written;
      }
    }
  } catch (const std::bad_alloc&) {
    written = false;
  }
  if (!written) {
    std::error_code error;
    std::filesystem::remove(platform::PathFromUtf8(path), error);
  }
  return true;
}

}  // namespace lumora
