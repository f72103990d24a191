/*
 * Builds tiny bitmaps as byte strings, decodes them from memory through DecodeScaled and compares
 * the pixels as hex texts. Bitmap writes the two headers and leaves colour tables, masks and row
 * padding to each case, so a case can also leave them out or cut them short. The accepted layouts
 * differ in row order, bit depth and source of the channel masks; the refused ones must give no
 * image.
 */
#include "lumora/picture_scaling.h"
#include "lumora/row_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora {
namespace {

void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 2 × 2 bitmap with a 40-byte header: the extra bytes (colour table or bit fields)
// and rows (each padded to 4 bytes by the caller) as given.
std::string Bitmap(int bits, int height, std::uint32_t compression, const std::string& extra, const std::string& rows) {
  std::string out = "BM";
  Put(out, static_cast<std::uint32_t>(54 + extra.size() + rows.size()), 4);
  Put(out, 0, 4);
  // The pixel offset, 14 + 40 header bytes plus the extra ones: 54 for plain 24 bits, 62 with a
  // two-entry colour table.
  Put(out, static_cast<std::uint32_t>(54 + extra.size()), 4);
  Put(out, 40, 4);
  Put(out, 2, 4);
  // A negative height wraps to its two's complement, so -2 is stored as FE FF FF FF and the
  // reader's signed cast turns it back into top-down order.
  Put(out, static_cast<std::uint32_t>(height), 4);
  Put(out, 1, 2);
  Put(out, static_cast<std::uint32_t>(bits), 2);
  Put(out, compression, 4);
  // The fourth of these zeros is the count of colours used; zero makes the reader expect a full
  // table, two entries of 4 bytes at 1 bit.
  for (int i = 0; i < 5; ++i) Put(out, 0, 4);
  return out + extra + rows;
}

std::optional<PlanarImage> ReadBmp(const std::string& file) {
  MemorySource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  return DecodeScaled(source, 0, 0, kPictureMemoryBound);
}

// Pixels as "RRGGBB" texts, row by row from the top.
std::vector<std::string> Pixels(const PlanarImage& image) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < image.PixelCount(); ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", image.r[i], image.g[i], image.b[i]);
    out.push_back(text);
  }
  return out;
}

TEST(BmpRows, DecodesTheCommonLayouts) {
  // Stored bottom row first unless the height is negative; B, G, R order.
  const std::string rows24 = std::string("\x00\x00\xFF\x00\xFF\x00\0\0", 8) + std::string("\xFF\x00\x00\xFF\xFF\xFF\0\0", 8);
  const std::string palette = std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8);
  // The explicit lengths keep the NUL bytes, which would otherwise end the literal. Read
  // little-endian, these masks are F800, 07E0 and 001F, so pixel F800 has red 31 of 31 and scales
  // to 31 * 255 / 31 = FF.
  const std::string masks565 = std::string("\x00\xF8\x00\x00\xE0\x07\x00\x00\x1F\x00\x00\x00", 12);
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> pixels;
  } cases[] = {
      {"24 bits bottom-up", Bitmap(24, 2, 0, "", rows24), {"0000FF", "FFFFFF", "FF0000", "00FF00"}},
      {"24 bits top-down", Bitmap(24, -2, 0, "", rows24), {"FF0000", "00FF00", "0000FF", "FFFFFF"}},
      {"1 bit with a colour table",
       Bitmap(1, 2, 0, palette, std::string("\x40\0\0\0\x80\0\0\0", 8)),
       {"FFFFFF", "000000", "000000", "FFFFFF"}},
      {"16 bits 5-6-5", Bitmap(16, 1 * 2, 3, masks565, std::string("\x00\xF8\x1F\x00\xE0\x07\xFF\xFF", 8)),
       {"00FF00", "FFFFFF", "FF0000", "0000FF"}},
      {"32 bits", Bitmap(32, -2, 0, "", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 16)),
       {"030201", "070605", "0B0A09", "0F0E0D"}},
  };
  for (const auto& c : cases) {
    const auto image = ReadBmp(c.file);
    // Stops the test here on a refusal, because the next lines dereference the optional.
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->width, 2) << c.name;
    EXPECT_EQ(Pixels(*image), c.pixels) << c.name;
  }
}

// Truncation leaves 6 of 16 row bytes after offset 54, less than one 8-byte row. The 8-bit case
// without a table would need 256 entries of 4 bytes, and the header-only text has 22 bytes where
// at least 26 are required.
TEST(BmpRows, RefusesWhatItCannotReadSafely) {
  const std::string rows24(16, '\0');
  std::string huge = Bitmap(24, 2, 0, "", rows24);
  huge[18] = '\xFF', huge[19] = '\xFF', huge[20] = '\xFF', huge[21] = '\x7F';  // width 2^31 - 1
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"not a bitmap", "GIF89a"},
      {"truncated rows", Bitmap(24, 2, 0, "", rows24).substr(0, 60)},
      {"run-length encoded", Bitmap(8, 2, 1, std::string(8, '\0'), rows24)},
      {"oversized", huge},
      {"no colour table", Bitmap(8, 2, 0, "", "")},
      {"header only", std::string("BM") + std::string(20, '\0')},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(ReadBmp(c.file)) << c.name;
}

}  // namespace
}  // namespace lumora
