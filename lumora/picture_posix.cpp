// Linux backend of pictures. JPEG: libjpeg-turbo; a JPEG source stays compressed and is
// decoded for each scaling at the smallest DCT scale that still covers the target, so
// that large photos are never decoded whole. GIF: giflib (first frame, transparency
// kept; output through giflib's quantizer). BMP: our reader. Scaling: libswscale's
// bicubic filter on planar RGB, chosen over pixman's separable cubic convolution by
// measurement (2250×1500 to 1800×1200: 76 ms against 985 ms; packed RGB24 in swscale
// 168 ms).
#include <gif_lib.h>
#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>

#include "lumora/bmp_reader.h"
#include "lumora/picture.h"
#include "lumora/planar_image.h"
#include "platform/filesystem.h"

namespace lumora {

// The libraries used here need no process-wide start or stop, so the scope does nothing and
// m_token stays 0.
ImagingScope::ImagingScope() = default;
ImagingScope::~ImagingScope() = default;

namespace {

constexpr int kJpegQuality = 75;  // the encoder's default setting, as the system's encoder has it

// Owns a codec handle so that the early returns of its users release it. A failed initialisation
// gives null, which the users test before any call and the destructor skips.
struct TurboJpeg {
  tjhandle handle;
  explicit TurboJpeg(tjhandle h) : handle(h) {}
  ~TurboJpeg() {
    if (handle) tjDestroy(handle);
  }
};

// The smallest DCT scale that still gives at least the target size.
tjscalingfactor CoveringScale(int width, int height, int targetWidth, int targetHeight) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  tjscalingfactor best{1, 1};
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    // Both sides have to cover the target, so that the scaler never has to make up detail the DCT
    // step dropped; if no smaller factor does, 1/1 stays. The cross products compare two fractions
    // without dividing. For 2250×1500 to 1800×1200, 7/8 gives 1969×1313 and covers it, while 3/4
    // gives 1688×1125 and falls short.
    if (TJSCALED(width, f) >= targetWidth && TJSCALED(height, f) >= targetHeight &&
        f.num * best.denom < best.num * f.denom)
      best = f;
  }
  return best;
}

std::optional<PlanarImage> DecodeJpeg(const std::vector<std::uint8_t>& bytes, tjscalingfactor scale) {
  TurboJpeg tj(tjInitDecompress());
  if (!tj.handle) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) != 0)
    return std::nullopt;
  // TJSCALED rounds up as the decoder does, so the buffer sized from it fits the output: 2250 at
  // 7/8 gives 1969.
  const int w = TJSCALED(width, scale), h = TJSCALED(height, scale);
  // TurboJPEG does not convert CMYK or YCCK to RGB, so such files are decoded to four channels and
  // converted below.
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const int channels = cmyk ? 4 : 3;
  if (std::int64_t{w} * h > kMaxPixels) return std::nullopt;
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(w) * h * channels);
  // Errors past the header (a truncated file) still leave the rows decoded so far.
  if (tjDecompress2(tj.handle, bytes.data(), bytes.size(), packed.data(), w, 0, h, cmyk ? TJPF_CMYK : TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(tj.handle) == TJERR_FATAL)
    return std::nullopt;
  PlanarImage image;
  if (!image.Allocate(w, h, false)) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(w) * h;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &packed[i * channels];
    if (cmyk) {  // stored inverted, as the usual writers of CMYK JPEGs do
      // Inverted values count light, not ink, so multiplying by the key channel darkens: 200 with
      // a key of 128 gives 100, a key of 255 keeps 200 and a key of 0 gives black.
      image.r[i] = static_cast<std::uint8_t>(p[0] * p[3] / 255);
      image.g[i] = static_cast<std::uint8_t>(p[1] * p[3] / 255);
      image.b[i] = static_cast<std::uint8_t>(p[2] * p[3] / 255);
    } else {
      image.r[i] = p[0], image.g[i] = p[1], image.b[i] = p[2];
    }
  }
  return image;
}

// Feeds giflib from memory. The position never passes the end, so the subtraction in Read cannot
// wrap; at the end Read returns fewer bytes than asked, which giflib takes for a read error. The
// reader has to outlive the GIF handle, which holds only a pointer to it.
struct MemoryReader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
  static int Read(GifFileType* gif, GifByteType* out, int count) {
    auto* self = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), self->bytes->size() - self->at);
    std::memcpy(out, self->bytes->data() + self->at, n);
    self->at += n;
    return static_cast<int>(n);
  }
};

// Draws the first frame at its place on a canvas of the logical screen's size, so the result has
// the screen's dimensions even when the frame is smaller.
std::optional<PlanarImage> DecodeGif(const std::vector<std::uint8_t>& bytes) {
  MemoryReader reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, &MemoryReader::Read, &error);
  if (!gif) return std::nullopt;
  struct Closer {
    GifFileType* gif;
    ~Closer() { DGifCloseFile(gif, nullptr); }
  } closer{gif};
  // A damaged file still gives the frames read before the damage.
  DGifSlurp(gif);
  // The result of DGifSlurp is ignored, so these tests decide whether enough was read to go on.
  if (gif->ImageCount < 1 || gif->SWidth <= 0 || gif->SHeight <= 0) return std::nullopt;
  const SavedImage& frame = gif->SavedImages[0];
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
  if (!map || !frame.RasterBits) return std::nullopt;
  GraphicsControlBlock control{};
  // Set beforehand because the call below leaves the block unfilled when the frame has no graphics
  // control extension.
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, 0, &control);

  const GifImageDesc& d = frame.ImageDesc;
  const bool coversCanvas = d.Left == 0 && d.Top == 0 && d.Width == gif->SWidth && d.Height == gif->SHeight;
  PlanarImage image;
  if (!image.Allocate(gif->SWidth, gif->SHeight, control.TransparentColor != NO_TRANSPARENT_COLOR || !coversCanvas))
    return std::nullopt;
  // Allocate fills alpha with 0xFF. Clearing it keeps a pixel transparent until the frame draws on
  // it, which also covers the canvas around a smaller frame.
  if (image.hasAlpha) std::fill(image.a.begin(), image.a.end(), 0);
  for (int y = 0; y < d.Height; ++y) {
    const int canvasY = d.Top + y;
    if (canvasY < 0 || canvasY >= image.height) continue;
    for (int x = 0; x < d.Width; ++x) {
      const int canvasX = d.Left + x;
      // Cuts off what lies outside the canvas: with Left 90 on a canvas 100 wide, columns from x =
      // 10 on are skipped.
      if (canvasX < 0 || canvasX >= image.width) continue;
      const int index = frame.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
      // An index past the end of the colour map is treated like the transparent one: the pixel
      // stays as it was before drawing.
      if (index == control.TransparentColor || index >= map->ColorCount) continue;
      const std::size_t at = static_cast<std::size_t>(canvasY) * image.width + canvasX;
      image.r[at] = map->Colors[index].Red;
      image.g[at] = map->Colors[index].Green;
      image.b[at] = map->Colors[index].Blue;
      if (image.hasAlpha) image.a[at] = 0xFF;
    }
  }
  return image;
}

// Bicubic resampling of all planes at once; false when the scaler cannot be set up.
bool ScalePlanes(const PlanarImage& in, PlanarImage& out) {
  const AVPixelFormat format = in.hasAlpha ? AV_PIX_FMT_GBRAP : AV_PIX_FMT_GBRP;
  SwsContext* context = sws_getContext(in.width, in.height, format, out.width, out.height, format,
                                       SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!context) return false;
  // The GBR formats take their planes in the order green, blue, red, alpha. Rows have no padding,
  // so each stride equals the width. One format describes both images, so the target needs the
  // same hasAlpha as the source.
  const std::uint8_t* source[4] = {in.g.data(), in.b.data(), in.r.data(), in.hasAlpha ? in.a.data() : nullptr};
  const int sourceStride[4] = {in.width, in.width, in.width, in.hasAlpha ? in.width : 0};
  std::uint8_t* target[4] = {out.g.data(), out.b.data(), out.r.data(), out.hasAlpha ? out.a.data() : nullptr};
  const int targetStride[4] = {out.width, out.width, out.width, out.hasAlpha ? out.width : 0};
  sws_scale(context, source, sourceStride, 0, in.height, target, targetStride);
  sws_freeContext(context);
  return true;
}

std::optional<std::string> EncodeJpeg(const PlanarImage& image) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::vector<std::uint8_t> packed(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    packed[i * 3] = image.r[i], packed[i * 3 + 1] = image.g[i], packed[i * 3 + 2] = image.b[i];
  }
  TurboJpeg tj(tjInitCompress());
  if (!tj.handle) return std::nullopt;
  // Null makes the library allocate the output, so it is copied into the string and then released
  // with tjFree.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int failed = tjCompress2(tj.handle, packed.data(), image.width, 0, image.height, TJPF_RGB, &jpeg, &size,
                                 TJSAMP_420, kJpegQuality, 0);
  std::optional<std::string> out;
  if (!failed) out.emplace(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  return out;
}

int WriteToString(GifFileType* gif, const GifByteType* data, int count) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
  return count;
}

// 256 colours (255 and a transparent one when the picture has transparency), chosen
// by giflib's median-cut quantizer.
std::optional<std::string> EncodeGif(const PlanarImage& image) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::vector<GifByteType> indexes(count);
  GifColorType colors[256] = {};
  // Asking for one colour fewer keeps index 255 free, so no real colour shares the transparent
  // entry.
  int colorCount = image.hasAlpha ? 255 : 256;
  // The quantizer takes non-const planes; it does not change them.
  std::vector<GifByteType> r(image.r), g(image.g), b(image.b);
  if (GifQuantizeBuffer(static_cast<unsigned>(image.width), static_cast<unsigned>(image.height), &colorCount,
                        r.data(), g.data(), b.data(), indexes.data(), colors) != GIF_OK)
    return std::nullopt;
  const int transparent = image.hasAlpha ? 255 : NO_TRANSPARENT_COLOR;
  // GIF has no partial transparency, so alpha is cut at half: 127 becomes transparent, 128 stays
  // opaque.
  if (image.hasAlpha)
    for (std::size_t i = 0; i < count; ++i)
      if (image.a[i] < 128) indexes[i] = static_cast<GifByteType>(transparent);

  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &WriteToString, &error);
  if (!gif) return std::nullopt;
  // giflib wants a map size that is a power of two, so all 256 entries go in even when fewer
  // colours are in use.
  ColorMapObject* map = GifMakeMapObject(256, colors);
  bool ok = map != nullptr;
  // Selects GIF89a, the version that has graphics control extensions. It has to be set before the
  // screen descriptor, because the version is written along with that.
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
  // The close stands first in the condition so that it runs, and frees the handle, even after an
  // earlier step failed.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  if (!ok) return std::nullopt;
  return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = platform::OpenFile(path, "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only in fclose, so a full disk can show up here first. It is
  // called before the test of written, so the file is closed after a short write too.
  return std::fclose(file) == 0 && written;
}

}  // namespace

struct Picture::Impl {
  // A JPEG stays compressed until a size is asked of it; other pictures are pixels.
  std::vector<std::uint8_t> jpeg;
  int jpegWidth = 0, jpegHeight = 0;
  PlanarImage pixels;

  // Whether jpeg is empty tells which of the two forms counts. With both empty this is the empty
  // picture, and the size is 0.
  int Width() const { return jpeg.empty() ? pixels.width : jpegWidth; }
  int Height() const { return jpeg.empty() ? pixels.height : jpegHeight; }
};

Picture::Picture(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Picture::~Picture() = default;
int Picture::Width() const { return m_impl->Width(); }
int Picture::Height() const { return m_impl->Height(); }

namespace {

enum class Format { Unknown, Jpeg, Gif, Bmp };

Format Sniff(const std::string& path) {
  unsigned char head[4] = {};
  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) return Format::Unknown;
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Format::Jpeg;
  if (got >= 4 && std::memcmp(head, "GIF8", 4) == 0) return Format::Gif;
  if (got >= 2 && head[0] == 'B' && head[1] == 'M') return Format::Bmp;
  return Format::Unknown;
}

}  // namespace

std::unique_ptr<Picture> Picture::Decode(const std::string& path) try {
  auto impl = std::make_unique<Impl>();
  // Only a picture is read into memory: anything else stays an empty picture.
  const Format format = Sniff(path);
  std::string content;
  if (format == Format::Unknown || !platform::ReadWholeFile(path, content))
    return std::make_unique<Picture>(std::move(impl));
  std::vector<std::uint8_t> bytes(content.begin(), content.end());
  content = std::string();
  if (format == Format::Jpeg) {
    // Only the header is checked here; damage further on shows up later, when Scale or SaveAs
    // decodes the pixels. If the header is unreadable or claims too many pixels, no field is set
    // and the picture stays empty.
    TurboJpeg tj(tjInitDecompress());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tj.handle &&
        tjDecompressHeader3(tj.handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) == 0 &&
        std::int64_t{width} * height <= kMaxPixels) {
      impl->jpegWidth = width;
      impl->jpegHeight = height;
      impl->jpeg = std::move(bytes);
    }
  } else if (format == Format::Gif) {
    impl->pixels = DecodeGif(bytes).value_or(PlanarImage{});
  } else {
    impl->pixels = ReadBmp(bytes.data(), bytes.size()).value_or(PlanarImage{});
  }
  return std::make_unique<Picture>(std::move(impl));
} catch (const std::bad_alloc&) {
  return nullptr;
}

std::unique_ptr<Picture> Picture::Scale(double factor) const try {
  auto impl = std::make_unique<Impl>();
  const int width = static_cast<int>(Width() * factor);
  const int height = static_cast<int>(Height() * factor);
  // Truncation can bring a side to 0: a height of 3 at factor 0.25 ends here.
  if (width <= 0 || height <= 0) return std::make_unique<Picture>(std::move(impl));

  PlanarImage decoded;
  const PlanarImage* source = &m_impl->pixels;
  if (!m_impl->jpeg.empty()) {
    const tjscalingfactor scale = CoveringScale(Width(), Height(), width, height);
    decoded = DecodeJpeg(m_impl->jpeg, scale).value_or(PlanarImage{});
    source = &decoded;
  }
  if (source->Empty()) return std::make_unique<Picture>(std::move(impl));
  if (source->width == width && source->height == height) {
    // Pixels just decoded from a JPEG are a local and can be moved; this picture's own pixels are
    // copied, because scaling must leave it unchanged.
    impl->pixels = decoded.Empty() ? *source : std::move(decoded);
  } else if (!impl->pixels.Allocate(width, height, source->hasAlpha) || !ScalePlanes(*source, impl->pixels)) {
    // Planes that were allocated but not filled would pass for a black picture, so they are
    // dropped.
    impl->pixels = PlanarImage{};
  }
  return std::make_unique<Picture>(std::move(impl));
} catch (const std::bad_alloc&) {
  return nullptr;
}

bool Picture::SaveAs(const std::string& path, const std::string& mimeType) const {
  const bool jpeg = mimeType == kMimeJpeg;
  if (!jpeg && mimeType != kMimeGif) return false;
  std::optional<std::string> encoded;
  try {
    // A JPEG source is decoded whole only here (a bitmap-named JPEG saved unscaled).
    PlanarImage decoded;
    const PlanarImage* pixels = &m_impl->pixels;
    if (!m_impl->jpeg.empty()) {
      decoded = DecodeJpeg(m_impl->jpeg, tjscalingfactor{1, 1}).value_or(PlanarImage{});
      pixels = &decoded;
    }
    if (!pixels->Empty()) encoded = jpeg ? EncodeJpeg(*pixels) : EncodeGif(*pixels);
  } catch (const std::bad_alloc&) {
    encoded.reset();
  }
  // This also removes a file that was at the path before, so PrepareImage, which measures the file
  // next, cannot take an earlier pass's result for this one.
  if (!encoded || !WriteFile(path, *encoded)) {
    std::error_code error;
    std::filesystem::remove(platform::PathFromUtf8(path), error);
  }
  return true;
}

}  // namespace lumora
