/*
 * Picks a decoder by a file's first eight bytes and steps plane pointers from row to row.
 * OpenRowDecoder passes those bytes to SniffFormat and the source to the matching opener; only the
 * JPEG one also receives the target size.
 */
#include "lumora/row_decoder.h"

#include <cstring>

#include "lumora/format_decoders.h"

namespace lumora {

PictureFormat SniffFormat(const std::uint8_t* head, std::size_t size) {
  auto starts = [&](const char* signature, std::size_t length) {
    return size >= length && std::memcmp(head, signature, length) == 0;
  };
  if (starts("\xFF\xD8\xFF", 3)) return PictureFormat::Jpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return PictureFormat::Gif;
  if (starts("\x89PNG\r\n\x1A\n", 8)) return PictureFormat::Png;
  // These signatures contain a zero byte, where a string comparison would stop, hence memcmp with
  // explicit lengths.
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return PictureFormat::Tiff;
  if (starts("BM", 2)) return PictureFormat::Bmp;
  return PictureFormat::Unknown;
}

PlaneRows PlaneRows::Row(int y) const {
  const std::size_t offset = static_cast<std::size_t>(y) * stride;
  return {r + offset, g + offset, b + offset, a ? a + offset : nullptr, stride};
}

std::unique_ptr<RowDecoder> OpenRowDecoder(ByteSource& source, int targetWidth, int targetHeight) {
  std::uint8_t head[8] = {};
  if (!source.Seek(0)) return nullptr;
  // A short file may fill only part of head; got keeps SniffFormat from matching signatures longer
  // than what was read.
  const std::size_t got = source.Read(head, sizeof head);
  switch (SniffFormat(head, got)) {
    case PictureFormat::Bmp: return OpenBmpRows(source);
    case PictureFormat::Gif: return OpenGifRows(source);
    case PictureFormat::Jpeg: return OpenJpegRows(source, targetWidth, targetHeight);
    case PictureFormat::Png: return OpenPngRows(source);
    case PictureFormat::Tiff: return OpenTiffRows(source);
    case PictureFormat::Unknown: break;
  }
  return nullptr;
}

}  // namespace lumora
