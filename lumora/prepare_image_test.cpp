/*
 * Checks the choice of scale factors and the files that PrepareImage leaves behind. The first test
 * walks the factor table directly; the others write pictures into a sandbox folder, run
 * PrepareImage with a fresh UploadCall, and compare the returned suffix, the recorded code or
 * path, and often the folder's listing. Output sizes depend on the encoder, so the reduction tests
 * accept either of two widths.
 */
#include "lumora/prepare_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "lumora/image_files.h"
#include "lumora/picture.h"
#include "testing/lumora_test_support.h"
#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace lumora {
namespace {

// In the notes beside the cases, q is the size divided by 204,800, rounded down: 1,228,799 gives 5
// and 1,228,800 gives 6, which moves the start from index 0 to 2.
TEST(ScaleSteps, StartIndexBySizeAndTheFactorsTriedFromIt) {
  const struct {
    std::int64_t size;
    int start;
    std::vector<double> tried;
  } cases[] = {
      {204801, 0, {1.0, 0.7, 0.4, 0.1, 0.07, 0.04, 0.01}},
      {1228799, 0, {1.0, 0.7, 0.4, 0.1, 0.07, 0.04, 0.01}},  // q = 5
      {1228800, 2, {0.8, 0.5, 0.2, 0.08, 0.05, 0.02}},       // q = 6
      {2457600, 4, {0.6, 0.3, 0.09, 0.06, 0.03, 0.005}},     // q = 12
      {4400000, 7, {0.3, 0.09, 0.06, 0.03, 0.005}},          // q = 21
      {7000000, 11, {0.08, 0.05, 0.02}},                     // q = 34
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstScaleIndex(c.size), c.start) << c.size;
    std::vector<double> tried;
    // Every third factor is taken: from index 2 come 2, 5, 8, 11, 14 and 17, and 20 ends the
    // table.
    for (int i = FirstScaleIndex(c.size); i < kScaleStepCount; i += 3) tried.push_back(kScaleSteps[i]);
    EXPECT_EQ(tried, c.tried) << c.size;
  }
}

class PrepareImageTest : public testing_support::SandboxTest {
 protected:
  std::string Path(const std::string& name) { return m_folder + "/" + name; }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(platform::PathFromUtf8(m_folder)))
      names.push_back(platform::PathToUtf8(entry.path().filename()));
    // The directory iterator gives entries in no fixed order, so they are sorted for comparison
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Width and height of a picture file as decoded.
  std::pair<int, int> SizeOf(const std::string& path) {
    const auto picture = Picture::Decode(path);
    // On Windows an unreadable file decodes to an empty picture, which shows up here as 0 × 0.
    return {picture->Width(), picture->Height()};
  }

  // Keeps GDI+ started on Windows for as long as the fixture lives; Picture's calls there depend
  // on it.
  ImagingScope m_imaging;
  std::string m_folder = m_sandbox.Folder("pictures");
};

TEST_F(PrepareImageTest, SmallGifOrJpgGoesUnchanged) {
  lumora_testing::WriteFilled(Path("photo.jpg"), 150000);
  UploadCall call;
  EXPECT_EQ(PrepareImage(Path("photo.jpg"), call), "1");
  EXPECT_EQ(call.resultCode, kResultNoReply);
  EXPECT_EQ(Files(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(PrepareImageTest, BitmapBecomesAJpegAtFullSizeBesideIt) {
  lumora_testing::WriteNoiseBmp(Path("pic.bmp"), 100, 80, 1, 50000);
  UploadCall call;
  EXPECT_EQ(PrepareImage(Path("pic.bmp"), call), "_6000");
  // The suffix goes between the file's stem and the new extension: pic, _6000, .jpg.
  EXPECT_EQ(call.basePath, Path("pic_6000.jpg"));
  EXPECT_EQ(SizeOf(Path("pic_6000.jpg")), std::make_pair(100, 80));
  EXPECT_EQ(Files(), (std::vector<std::string>{"pic.bmp", "pic_6000.jpg"}));
}

TEST_F(PrepareImageTest, LargeBitmapIsReducedBelowTheLimit) {
  // 3,000,054 bytes: q = 14, so the factors tried are 0.6, 0.3, ...
  lumora_testing::WriteNoiseBmp(Path("big.bmp"), 1000, 1000);
  UploadCall call;
  const std::string result = PrepareImage(Path("big.bmp"), call);
  // An underscore and four digits; stopping here on a wrong length keeps the next line from
  // indexing an empty string.
  ASSERT_EQ(result.size(), 5u);
  EXPECT_EQ(result[0], '_');
  EXPECT_LE(GetFileSizeOf(call.basePath), kSizeLimit);
  const auto [width, height] = SizeOf(call.basePath);
  EXPECT_EQ(width, height);
  EXPECT_TRUE(width == 600 || width == 300) << width;
}

TEST_F(PrepareImageTest, LargeIndexedGifIsReducedAsAGif) {
  lumora_testing::WriteNoiseBmp(Path("noise.bmp"), 700, 700);
  ASSERT_TRUE(Picture::Decode(Path("noise.bmp"))->SaveAs(Path("anim.gif"), kMimeGif));
  // A GIF within the limit would go unchanged, and the reduction would not be exercised.
  ASSERT_GT(GetFileSizeOf(Path("anim.gif")), kSizeLimit);
  UploadCall call;
  const std::string result = PrepareImage(Path("anim.gif"), call);
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result[0], '_');
  EXPECT_EQ(call.basePath, Path("anim" + result + ".gif"));
  EXPECT_LE(GetFileSizeOf(call.basePath), kSizeLimit);
  const auto [width, height] = SizeOf(call.basePath);
  EXPECT_TRUE(width == 490 || width == 280) << width;  // 0.7 or 0.4 of 700
  EXPECT_EQ(width, height);
}

TEST_F(PrepareImageTest, FailuresRecordTheirCodeAndLeaveNothingBehind) {
  lumora_testing::WriteFilled(Path("big.png"), 300000);
  lumora_testing::WriteFilled(Path("garbage.jpg"), 300000);
  // A PNG header that declares 16384 × 16384 with no pixels behind it: decoding it at
  // full size would need gigabytes.
  lumora_testing::WriteNoisePng(Path("claim.jpg"), 1, 1);
  // The 33 bytes are the 8-byte PNG signature and the 25-byte IHDR chunk. Width and height are
  // big-endian at offsets 16 and 20, so 00 00 40 00 reads as 16384. The explicit length 8 is
  // needed because the literal starts with a zero byte.
  std::string claim = lumora_testing::ReadFile(Path("claim.jpg")).substr(0, 33);
  claim.replace(16, 8, std::string("\x00\x00\x40\x00\x00\x00\x40\x00", 8));
  // Padding to 300,000 bytes lifts the file over the limit, below which a jpg is sent unchanged.
  claim.resize(300000, '\0');
  std::ofstream(platform::PathFromUtf8(Path("claim.jpg")), std::ios::binary) << claim;
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"missing.jpg", kResultNotMeasurable},
      {"big.png", kResultUnsupportedType},
      {"garbage.jpg", kResultNotMeasurable},  // nothing could be encoded: the temporary file never appears
      {"claim.jpg", kResultNotMeasurable},
  };
  for (const auto& c : cases) {
    UploadCall call;
    EXPECT_EQ(PrepareImage(Path(c.name), call), "") << c.name;
    EXPECT_EQ(call.resultCode, c.code) << c.name;
  }
  // Checked after all four cases: just the three inputs remain, as missing.jpg was never written.
  EXPECT_EQ(Files(), (std::vector<std::string>{"big.png", "claim.jpg", "garbage.jpg"}));
}

}  // namespace
}  // namespace lumora
