// Decoding pictures by their content, row by row: BMP, GIF (the first frame), JPEG,
// PNG and TIFF, recognised by their first bytes whatever the file is named. Rows come
// top to bottom as 8-bit planes, so that a picture is scaled as it is read and never
// held whole at its declared size; a JPEG is decoded at the smallest DCT scale that
// still covers the size wanted of it.
//
// Pictures are outside input. A header that declares more than kMaxPixels is refused;
// a decoder holds at most the working memory granted to Begin (GIF and PNG files
// stored interlaced keep their whole picture, a TIFF one strip or row of tiles, the
// rest a few rows); a picture that cannot be decoded whole gives no rows that can be
// used: a row that the file does not hold never becomes pixels.
//
// A decoder and its source belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "lumora/byte_source.h"
#include "lumora/planar_image.h"

namespace lumora {

// What one picture preparation may hold for pictures: the reduced picture, the rows
// being scaled and the decoder's working memory. Larger needs are refused.
inline constexpr std::uint64_t kPictureMemoryBound = 256ull * 1024 * 1024;

enum class PictureFormat { Unknown, Bmp, Gif, Jpeg, Png, Tiff };

// The kind of picture that the first bytes of a file announce.
PictureFormat SniffFormat(const std::uint8_t* head, std::size_t size);

// Where rows go: the planes of the first row (alpha null for an opaque picture) and
// the distance from one row to the next.
struct PlaneRows {
  std::uint8_t* r = nullptr;
  std::uint8_t* g = nullptr;
  std::uint8_t* b = nullptr;
  std::uint8_t* a = nullptr;
  std::size_t stride = 0;

  PlaneRows Row(int y) const;
};

class RowDecoder {
 public:
  virtual ~RowDecoder() = default;

  // The size that the file declares.
  int PictureWidth() const { return m_pictureWidth; }
  int PictureHeight() const { return m_pictureHeight; }
  // The size of the rows given (smaller than the picture only for a scaled JPEG).
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // Rows carry alpha (transparency, or a GIF frame that leaves part of its canvas).
  bool HasAlpha() const { return m_alpha; }

  // Readies decoding with at most budget bytes of the decoder's own; false when it
  // would need more or the picture cannot be read.
  virtual bool Begin(std::size_t budget) = 0;
  // Decodes up to count further rows into out: the number given, 0 after the last,
  // -1 when the picture cannot be decoded whole (then none of its rows may be used).
  virtual int ReadRows(const PlaneRows& out, int count) = 0;

 protected:
  int m_pictureWidth = 0, m_pictureHeight = 0;
  int m_width = 0, m_height = 0;
  bool m_alpha = false;
};

// The decoder for the picture in source, chosen by its content, for rows of at least
// targetWidth × targetHeight where the format can scale while decoding (0 × 0: the
// full size). Null when the content is no picture of a known kind, its header cannot
// be read, or it declares more than kMaxPixels. The source must outlive the decoder.
std::unique_ptr<RowDecoder> OpenRowDecoder(ByteSource& source, int targetWidth = 0, int targetHeight = 0);

}  // namespace lumora
