// Windows backend of pictures: the GDI+ flat API. Decoding without colour management,
// scaling by drawing into a new bitmap with high-quality bicubic interpolation,
// encoding with the first encoder whose MIME type matches. Indexed sources (GIF files
// decode to 8 bpp) cannot be drawn into, so their reductions are drawn in 32 bpp ARGB;
// a GIF is saved from an 8 bpp indexed copy, the form its encoder needs.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <vector>

#include "lumora/picture.h"
#include "platform/win_text.h"

namespace lumora {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

ImagingScope::ImagingScope() {
  GdiplusStartupInput input;  // version 1, no debug callback, background thread and codecs as they are
  ULONG_PTR token = 0;
  if (GdiplusStartup(&token, &input, nullptr) == Ok) m_token = token;
}

ImagingScope::~ImagingScope() {
  if (m_token) GdiplusShutdown(m_token);
}

struct Picture::Impl {
  GpBitmap* bitmap = nullptr;  // null for an empty picture
  ~Impl() {
    if (bitmap) GdipDisposeImage(bitmap);
  }
};

Picture::Picture(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Picture::~Picture() = default;

int Picture::Width() const {
  UINT width = 0;
  if (m_impl->bitmap) GdipGetImageWidth(m_impl->bitmap, &width);
  return static_cast<int>(width);
}

int Picture::Height() const {
  UINT height = 0;
  if (m_impl->bitmap) GdipGetImageHeight(m_impl->bitmap, &height);
  return static_cast<int>(height);
}

std::unique_ptr<Picture> Picture::Decode(const std::string& path) try {
  auto impl = std::make_unique<Impl>();
  if (GdipCreateBitmapFromFile(platform::Wide(path).c_str(), &impl->bitmap) != Ok) impl->bitmap = nullptr;
  return std::make_unique<Picture>(std::move(impl));
} catch (const std::bad_alloc&) {
  return nullptr;
}

std::unique_ptr<Picture> Picture::Scale(double factor) const try {
  auto impl = std::make_unique<Impl>();
  const int width = static_cast<int>(Width() * factor);
  const int height = static_cast<int>(Height() * factor);
  if (!m_impl->bitmap || width <= 0 || height <= 0) return std::make_unique<Picture>(std::move(impl));
  PixelFormat format = PixelFormat32bppARGB;
  GdipGetImagePixelFormat(m_impl->bitmap, &format);
  if (format & PixelFormatIndexed) format = PixelFormat32bppARGB;
  if (GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &impl->bitmap) != Ok) {
    impl->bitmap = nullptr;
    return std::make_unique<Picture>(std::move(impl));
  }
  GpGraphics* graphics = nullptr;
  if (GdipGetImageGraphicsContext(impl->bitmap, &graphics) == Ok) {
    GdipSetInterpolationMode(graphics, InterpolationModeHighQualityBicubic);
    GdipDrawImageRectI(graphics, m_impl->bitmap, 0, 0, width, height);
    GdipDeleteGraphics(graphics);
  }
  return std::make_unique<Picture>(std::move(impl));
} catch (const std::bad_alloc&) {
  return nullptr;
}

namespace {

bool FindEncoder(const std::wstring& mimeType, CLSID& encoder) {
  UINT count = 0, size = 0;
  if (GdipGetImageEncodersSize(&count, &size) != Ok || size == 0) return false;
  std::vector<unsigned char> buffer(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  if (GdipGetImageEncoders(count, size, codecs) != Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (codecs[i].MimeType && mimeType == codecs[i].MimeType) {
      encoder = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

bool Picture::SaveAs(const std::string& path, const std::string& mimeType) const {
  CLSID encoder{};
  const std::wstring widePath = platform::Wide(path);
  if (!FindEncoder(platform::Wide(mimeType), encoder)) return false;
  GpStatus status = GenericError;
  if (m_impl->bitmap) {
    GpBitmap* toSave = m_impl->bitmap;
    GpBitmap* indexed = nullptr;
    PixelFormat format = 0;
    GdipGetImagePixelFormat(m_impl->bitmap, &format);
    if (mimeType == kMimeGif && format != PixelFormat8bppIndexed &&
        GdipCloneBitmapAreaI(0, 0, static_cast<INT>(Width()), static_cast<INT>(Height()), PixelFormat8bppIndexed,
                             m_impl->bitmap, &indexed) == Ok)
      toSave = indexed;
    status = GdipSaveImageToFile(toSave, widePath.c_str(), &encoder, nullptr);
    if (indexed) GdipDisposeImage(indexed);
  }
  if (status != Ok) DeleteFileW(widePath.c_str());  // never a partial file
  return true;
}

}  // namespace lumora
