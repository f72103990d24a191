// Pictures by their content, row by row: each format's layouts, damage that leaves a
// picture incomplete, declared sizes beyond the bound, scaling while decoding, and the
// working memory that a decoder may take.
#include "lumora/row_decoder.h"

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lumora/picture_scaling.h"
#include "testing/lumora_test_support.h"
#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace lumora {
namespace {

using Bytes = std::string;

// A small picture of distinct colours: pixel i is (i*40, 255-i*20, i*7), alpha 255
// except every third pixel (i*30).
struct Sample {
  int width, height;
  // Four bytes per pixel, row after row from the top with no padding, so pixel (x, y) starts at (y
  // * width + x) * 4.
  std::vector<std::uint8_t> rgba;
  Sample(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4) {
    for (int i = 0; i < w * h; ++i) {
      std::uint8_t* p = &rgba[static_cast<std::size_t>(i) * 4];
      // The casts keep the low eight bits: pixel 7 has red 280 - 256 = 24. Blue steps by 7, which
      // is odd, so no colour comes twice within the first 256 pixels; pixel 256 has pixel 0's
      // colour again. Pixel 0 has alpha 0 and pixel 3 alpha 90.
      p[0] = static_cast<std::uint8_t>(i * 40), p[1] = static_cast<std::uint8_t>(255 - i * 20),
      p[2] = static_cast<std::uint8_t>(i * 7), p[3] = static_cast<std::uint8_t>(i % 3 == 0 ? i * 30 : 255);
    }
  }
  // Drops every fourth byte, for the writers that take three channels.
  std::vector<std::uint8_t> Rgb() const {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), &rgba[i], &rgba[i] + 3);
    return out;
  }
};

// libpng hands back the pointer given to png_set_write_fn, here the Bytes that Png returns.
void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  static_cast<Bytes*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
// Appending to a string leaves nothing to flush, but the function must be given: with a null one
// libpng falls back to its default, which treats the I/O pointer as a FILE.
void PngFlush(png_structp) {}

Bytes Png(const Sample& s, bool alpha, bool interlaced) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &PngWrite, &PngFlush);
  png_set_IHDR(png, info, s.width, s.height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // A local copy, because libpng takes non-const row pointers. The rows point into it, so it must
  // not be resized before the picture is written.
  std::vector<std::uint8_t> pixels = alpha ? s.rgba : s.Rgb();
  std::vector<png_bytep> rows;
  for (int y = 0; y < s.height; ++y) rows.push_back(&pixels[static_cast<std::size_t>(y) * s.width * (alpha ? 4 : 3)]);
  // Writes the whole picture from the row pointers and, when it is interlaced, makes the seven
  // Adam7 passes itself; that is why all rows are prepared first.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// giflib takes any count other than the requested one as a failed write, so the full count is
// returned.
int GifWrite(GifFileType* gif, const GifByteType* data, int count) {
  static_cast<Bytes*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
  return count;
}

// A GIF whose palette holds the sample's colours in pixel order; the frame (left,
// top, width, height) shows pixel indexes starting at 0, and index transparent (or
// none) is transparent.
Bytes Gif(const Sample& s, bool interlaced, int transparent = NO_TRANSPARENT_COLOR, int left = 0, int top = 0,
          int frameWidth = 0, int frameHeight = 0) {
  // A frame width of 0 means a frame as large as the canvas; the height passed with it is then
  // ignored.
  if (frameWidth == 0) frameWidth = s.width, frameHeight = s.height;
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &GifWrite, &error);
  // Entries beyond the sample's pixels stay black. A 16 × 16 sample fills the palette exactly,
  // pixel i having index i.
  GifColorType colors[256] = {};
  for (int i = 0; i < s.width * s.height && i < 256; ++i)
    colors[i] = {s.rgba[static_cast<std::size_t>(i) * 4], s.rgba[static_cast<std::size_t>(i) * 4 + 1],
                 s.rgba[static_cast<std::size_t>(i) * 4 + 2]};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  // Selects GIF89a, which the transparency extension belongs to. It has to come before the screen
  // descriptor, since the version is written along with that.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, s.width, s.height, 8, 0, map);
  // The graphics control block applies to the image that follows it, so it is written before the
  // image descriptor.
  if (transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock control{};
    control.TransparentColor = transparent;
    GifByteType extension[4];
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(EGifGCBToExtension(&control, extension)), extension);
  }
  EGifPutImageDesc(gif, left, top, frameWidth, frameHeight, interlaced, nullptr);
  std::vector<GifByteType> lines(static_cast<std::size_t>(frameWidth) * frameHeight);
  // Indexes count within the frame, not the canvas, and start again at 0 after 255.
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<GifByteType>(i);
  auto line = [&](int y) { EGifPutLine(gif, &lines[static_cast<std::size_t>(y) * frameWidth], frameWidth); };
  if (interlaced) {
    // giflib writes lines in the order it gets them, so the interlaced order is made here. For 16
    // rows: 0 and 8, then 4 and 12, then 2, 6, 10 and 14, then the odd rows.
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < frameHeight; y += step[pass]) line(y);
  } else {
    for (int y = 0; y < frameHeight; ++y) line(y);
  }
  // Writes the GIF trailer and frees gif, so out is complete only after this call.
  EGifCloseFile(gif, &error);
  // The screen descriptor took its own copy of the map, so this one is still ours to free.
  GifFreeMapObject(map);
  return out;
}

// A JPEG of the sample's colours, or of one grey when uniform.
Bytes Jpeg(int width, int height, bool progressive, bool uniform = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer makes libjpeg allocate one with malloc and grow it as needed; it
  // belongs to the caller, who frees it below.
  jpeg_mem_dest(&info, &memory, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Derives its settings from in_color_space, so that is set first; the progressive script
  // replaces part of these defaults and therefore comes after.
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    // x counts samples, not pixels, so the three channels of a pixel differ. Sample 100 of row 2
    // is 700 + 26 = 726, of which the low byte is 214.
    for (int x = 0; x < width * 3; ++x) row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(uniform ? 128 : (x * 7 + y * 13) & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Flushes the last data and sets memory and size to their final values, so both are read only
  // afterwards.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(reinterpret_cast<const char*>(memory), size);
  std::free(memory);
  return out;
}

// The CRC that PNG chunks carry, one bit at a time: low bit first, starting from all ones and
// inverted at the end.
std::uint32_t Crc32(const Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

class RowDecoderTest : public testing_support::SandboxTest {
 protected:
  // A TIFF of the sample in strips of rowsPerStrip rows, or in 16 × 16 tiles.
  Bytes Tiff(const Sample& s, bool alpha, std::uint32_t rowsPerStrip, bool tiled = false) {
    // TIFFOpen works on a path, so the file goes through the sandbox folder. Each call overwrites
    // the same file, and the content is returned as bytes.
    const std::string path = m_sandbox.Folder("tiff") + "/t.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, alpha ? 4 : 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (alpha) {
      // Declares the fourth channel as alpha that is not multiplied into the colours, which is how
      // Sample holds them.
      const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels = alpha ? s.rgba : s.Rgb();
    if (tiled) {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
      std::vector<std::uint8_t> tile(16 * 16 * channels);
      for (int ty = 0; ty < s.height; ty += 16)
        for (int tx = 0; tx < s.width; tx += 16) {
          // Tiles are always written whole, so one that reaches over the edge is padded with
          // zeros. A 20 × 18 sample takes four tiles, and the last holds only 4 × 2 pixels of the
          // picture.
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = 0; y < 16 && ty + y < s.height; ++y)
            for (int x = 0; x < 16 && tx + x < s.width; ++x)
              std::copy_n(&pixels[(static_cast<std::size_t>(ty + y) * s.width + tx + x) * channels], channels,
                          &tile[(static_cast<std::size_t>(y) * 16 + x) * channels]);
          TIFFWriteTile(tiff, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0, 0);
        }
    } else {
      // The last strip may be shorter: 18 rows in strips of 4 give five strips, the last of 2
      // rows.
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
      for (int y = 0; y < s.height; ++y)
        TIFFWriteScanline(tiff, &pixels[static_cast<std::size_t>(y) * s.width * channels], static_cast<std::uint32_t>(y), 0);
    }
    // Closing writes the directory that the header points to, so the file can be read back only
    // after this.
    TIFFClose(tiff);
    std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
};

// With width and height 0 the picture keeps its own size.
std::optional<PlanarImage> Decode(const Bytes& bytes, int width = 0, int height = 0,
                                  std::uint64_t bound = kPictureMemoryBound) {
  MemorySource source(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return DecodeScaled(source, width, height, bound);
}

// The decoded pixels as RGBA, for comparing with a sample (opaque pictures give 255).
std::vector<std::uint8_t> Rgba(const PlanarImage& image) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < image.PixelCount(); ++i)
    out.insert(out.end(), {image.r[i], image.g[i], image.b[i], image.hasAlpha ? image.a[i] : std::uint8_t{255}});
  return out;
}

// The pixels expected from a file written without alpha.
std::vector<std::uint8_t> Opaque(std::vector<std::uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

TEST_F(RowDecoderTest, LosslessFormatsDecodeToTheirPixelsWhateverTheLayout) {
  const Sample s(20, 18);  // more than one tile across and down, and strips that do not divide it
  const struct {
    const char* name;
    Bytes file;
    PictureFormat format;
    std::vector<std::uint8_t> pixels;
  } cases[] = {
      {"PNG", Png(s, false, false), PictureFormat::Png, Opaque(s.rgba)},
      {"PNG with alpha, interlaced", Png(s, true, true), PictureFormat::Png, s.rgba},
      {"GIF", Gif(Sample(16, 16), false), PictureFormat::Gif, Opaque(Sample(16, 16).rgba)},
      {"GIF interlaced", Gif(Sample(16, 16), true), PictureFormat::Gif, Opaque(Sample(16, 16).rgba)},
      {"TIFF in strips of 4 rows", Tiff(s, false, 4), PictureFormat::Tiff, Opaque(s.rgba)},
      {"TIFF in one strip", Tiff(s, false, 18), PictureFormat::Tiff, Opaque(s.rgba)},
      {"TIFF in tiles", Tiff(s, false, 0, true), PictureFormat::Tiff, Opaque(s.rgba)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SniffFormat(reinterpret_cast<const std::uint8_t*>(c.file.data()), c.file.size()), c.format) << c.name;
    const auto image = Decode(c.file);
    // Stops the test here, because the next line dereferences the image.
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(Rgba(*image), c.pixels) << c.name;
  }
}

TEST_F(RowDecoderTest, TransparencyAndAFrameSmallerThanItsCanvas) {
  // Canvas 16 × 16, frame 4 × 2 at (3, 5) whose index 1 is transparent: only seven
  // pixels are opaque, the rest of the canvas is transparent.
  const Sample s(16, 16);
  // The frame covers columns 3 to 6 and rows 5 and 6; index 1 falls on (4, 5), which leaves 8 - 1
  // = 7 opaque pixels.
  const auto image = Decode(Gif(s, false, 1, 3, 5, 4, 2));
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->hasAlpha);
  int opaque = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * 16 + x;
      if (image->a[at] == 0) continue;
      ++opaque;
      // The frame's own pixel index, which is also its palette index: (5, 6) gives 4 + 2 = 6, with
      // red 240.
      const int index = (y - 5) * 4 + (x - 3);
      EXPECT_EQ(image->r[at], s.rgba[static_cast<std::size_t>(index) * 4]) << x << "," << y;
    }
  EXPECT_EQ(opaque, 7);
}

TEST_F(RowDecoderTest, APictureThatCannotBeDecodedWholeGivesNone) {
  const Sample s(16, 16);
  const Bytes gif = Gif(s, false), png = Png(s, false, false), tiff = Tiff(s, false, 4);
  // A progressive JPEG whose last scan comes 600 times: every scan is a pass over all
  // the coefficients, so their number is bounded.
  const Bytes progressive = Jpeg(16, 16, true);
  // Finds the last start-of-scan marker. Coded data cannot contain these two bytes, since an FF in
  // it is followed by a zero byte.
  const auto lastScan = progressive.rfind("\xFF\xDA");
  Bytes manyScans = progressive.substr(0, lastScan);
  // Each copy runs from the scan's marker up to the two bytes of the end marker, which is added
  // once after the loop.
  for (int i = 0; i < 600; ++i) manyScans += progressive.substr(lastScan, progressive.size() - 2 - lastScan);
  manyScans += "\xFF\xD9";
  // The untouched file decodes, so the failure expected below comes from the repeated scans.
  ASSERT_TRUE(Decode(progressive));
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"GIF whose LZW data breaks at once", lumora_testing::DamagedGif(16, 16, 0)},
      {"GIF cut in its frame", gif.substr(0, gif.size() / 2)},
      {"PNG cut in its image data", png.substr(0, png.size() - 40)},
      {"TIFF cut in its strips", tiff.substr(0, tiff.size() * 2 / 3)},
      {"a JPEG marker and junk", "\xFF\xD8\xFF" + Bytes(5000, 'j')},
      {"a JPEG of 600 scans", manyScans},
      {"nothing known", "just text"},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(Decode(c.file)) << c.name;
}

TEST_F(RowDecoderTest, DeclaredSizesBeyondTheBoundAreRefusedBeforeDecoding) {
  // 16384 × 16384 is the largest picture; one row more is refused at its header.
  Bytes jpeg = Jpeg(16, 16, false);
  const auto sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, Bytes::npos);
  // After the two marker bytes come the segment length (2) and the precision (1), so the height is
  // at offset 5 and the width at 7, high byte first: 0x4001 is 16385.
  jpeg[sof + 5] = '\x40', jpeg[sof + 6] = '\x01', jpeg[sof + 7] = '\x40', jpeg[sof + 8] = '\x00';  // 16385 × 16384
  Bytes png = Png(Sample(4, 4), false, false);
  // The width follows the signature (8), the chunk length (4) and its type (4), hence offset 16.
  // The explicit length of 8 keeps the zero bytes in the string.
  png.replace(16, 8, Bytes("\x00\x00\x40\x01\x00\x00\x40\x00", 8));  // 16385 × 16384, with the header's CRC
  // The CRC covers the chunk's type and its 13 data bytes, 17 from offset 12, and is stored behind
  // them at 29, high byte first. With a stale CRC the file could be refused for that instead of
  // its size.
  const auto crc = static_cast<std::uint32_t>(Crc32(png.substr(12, 17)));
  for (int i = 0; i < 4; ++i) png[29 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
  Bytes gif = Gif(Sample(4, 4), false);
  // The canvas size follows the six-byte signature, low byte first, so 01 40 is 0x4001. The frame
  // inside stays 4 × 4.
  gif.replace(6, 4, Bytes("\x01\x40\x00\x40", 4));  // 16385 × 16384
  for (const Bytes* file : {&jpeg, &png, &gif}) {
    MemorySource source(reinterpret_cast<const std::uint8_t*>(file->data()), file->size());
    EXPECT_EQ(OpenRowDecoder(source), nullptr) << file->substr(0, 4);
  }
  // The same headers with a size within the bound are read.
  png = Png(Sample(4, 4), false, false);
  MemorySource source(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  EXPECT_NE(OpenRowDecoder(source), nullptr);
}

TEST_F(RowDecoderTest, JpegIsDecodedAtTheSmallestDctScaleThatCoversTheTarget) {
  const Bytes jpeg = Jpeg(800, 600, false);
  const struct {
    int targetWidth, targetHeight, width, height;
  } cases[] = {{0, 0, 800, 600}, {200, 150, 200, 150}, {201, 150, 300, 225}, {90, 10, 100, 75}, {800, 600, 800, 600}};
  // The scales are eighths. A width of 200 is exactly 2/8 of 800; 201 needs 3/8, which is 300 ×
  // 225; 90 × 10 is covered by 1/8. PictureWidth stays 800 throughout.
  for (const auto& c : cases) {
    MemorySource source(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    const auto decoder = OpenRowDecoder(source, c.targetWidth, c.targetHeight);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->PictureWidth(), 800);
    EXPECT_EQ(std::make_pair(decoder->Width(), decoder->Height()), std::make_pair(c.width, c.height)) << c.targetWidth;
  }
  // And the scaler brings it to the exact size.
  const auto image = Decode(jpeg, 123, 45);
  ASSERT_TRUE(image);
  EXPECT_EQ(std::make_pair(image->width, image->height), std::make_pair(123, 45));
}

TEST_F(RowDecoderTest, ScalingKeepsAUniformColour) {
  const auto image = Decode(Jpeg(640, 480, true, true), 97, 61);
  ASSERT_TRUE(image);
  // The tolerance of 2 leaves room for rounding in the JPEG conversion and the scaling. Checking
  // red is enough for a grey picture.
  for (std::size_t i = 0; i < image->PixelCount(); ++i) ASSERT_NEAR(image->r[i], 128, 2) << i;
}

TEST_F(RowDecoderTest, WorkingMemoryStaysWithinTheBound) {
  // 512 × 512 pictures decoded to 64 × 64 within 512 KiB: what must be held whole (a
  // progressive JPEG's coefficients, 768 KiB; an interlaced picture) does not fit, a
  // picture read row by row does.
  const Sample big(512, 512);
  constexpr std::uint64_t kBound = 512 * 1024;
  // For TIFF the sum is in TiffRows::Begin: strips of 16 rows take a 32 KiB band and twice 24 KiB
  // for libtiff, 80 KiB in all, while a single strip takes 1 MiB and twice 768 KiB.
  const struct {
    const char* name;
    Bytes file;
    bool fits;
  } cases[] = {
      {"baseline JPEG", Jpeg(512, 512, false), true},
      {"progressive JPEG", Jpeg(512, 512, true), false},
      {"PNG", Png(big, false, false), true},
      {"interlaced PNG", Png(big, false, true), false},
      {"TIFF in strips of 16 rows", Tiff(big, false, 16), true},
      {"TIFF in one strip", Tiff(big, false, 512), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.file, 64, 64, kBound).has_value(), c.fits) << c.name;
    // The same file decodes under the default bound, so a failure above is due to memory and not
    // to the file.
    EXPECT_TRUE(Decode(c.file, 64, 64)) << c.name;  // within the product's bound
  }
  // The result itself counts: 512 × 512 at full size is 1 MiB of planes.
  EXPECT_FALSE(Decode(Png(big, false, false), 0, 0, kBound));
}

}  // namespace
}  // namespace lumora
