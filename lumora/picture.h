// Decoding, scaling and encoding of pictures. Windows: the GDI+ flat API. Linux:
// decoders by content (BMP, GIF, JPEG, PNG, TIFF: row_decoder.h) that scale as they
// read (a JPEG at a reduced DCT scale where the factor allows) with libswscale's
// bicubic scaler, within a bound on memory; libjpeg and giflib (with its colour
// quantizer) for output.
//
// A Picture belongs to one thread at a time. An ImagingScope must be alive around
// every use (it starts and stops GDI+ on Windows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lumora {

class ImagingScope {
 public:
  ImagingScope();
  ~ImagingScope();
  ImagingScope(const ImagingScope&) = delete;
  ImagingScope& operator=(const ImagingScope&) = delete;

 private:
  [[maybe_unused]] std::uintptr_t m_token = 0;  // GDI+'s; Linux has nothing to start
};

inline constexpr const char* kMimeJpeg = "image/jpeg";
inline constexpr const char* kMimeGif = "image/gif";

class Picture {
 public:
  // The picture in a file (BMP, GIF, JPEG, PNG or TIFF, recognised by content). A
  // file that cannot be read or decoded gives an empty picture (width and height 0);
  // null only when the picture object itself cannot be allocated. (Linux: only the
  // header is read here, and a picture that cannot be decoded whole, or not within
  // the memory bound, gives an empty picture when it is scaled or saved.)
  static std::unique_ptr<Picture> Decode(const std::string& path);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  int Width() const;
  int Height() const;

  // A new picture of width × factor by height × factor (each truncated), drawn from
  // this one with high-quality bicubic interpolation; null when memory is short. A
  // size of 0, or a source that cannot be decoded, gives an empty picture.
  std::unique_ptr<Picture> Scale(double factor) const;

  // Encodes into the file with the encoder for the MIME type ("image/jpeg",
  // "image/gif"; exact, case-sensitive) and its default settings. False when there is
  // no encoder for the type. When encoding fails (an empty picture, a full disk) the
  // call still gives true, as the encoders' callers expect, but leaves no file at the
  // path: a partial file must never be taken for the result.
  bool SaveAs(const std::string& path, const std::string& mimeType) const;

  struct Impl;
  explicit Picture(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace lumora
