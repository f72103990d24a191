/*
 * Checks how a picture's path is split, how its size leads to a temporary name, and how files are
 * measured and removed. The file tests work in sandbox folders, and the suffix cases share one
 * folder, so each removes the names it occupied.
 */
#include "lumora/image_files.h"

#include <gtest/gtest.h>

#include "testing/lumora_test_support.h"
#include "testing/state_root_sandbox.h"

namespace lumora {
namespace {

TEST(ClassifyImageFile, TypeBaseAndExtensionByTheLastDot) {
  const struct {
    const char* path;
    int type;
    const char* base;
    const char* extension;
  } cases[] = {
      {"photo.jpg", kImageJpg, "photo", ".jpg"},   {"photo.JPG", kImageJpg, "photo", ".JPG"},
      {"a.b.gif", kImageGif, "a.b", ".gif"},       {"pic.Bmp", kImageBmp, "pic", ".Bmp"},
      {"photo.jpeg", kImageOther, "photo", ".jpeg"}, {"photo.png", kImageOther, "photo", ".png"},
      {"noextension", kImageOther, "", ""},        {".gif", kImageOther, "", ""},
      {"dir.d/file", kImageOther, "dir", ".d/file"},
  };
  for (const auto& c : cases) {
    UploadCall call;
    // Stale texts show that both fields are emptied when the path has no usable dot.
    call.basePath = call.extension = "stale";
    EXPECT_EQ(ClassifyImageFile(c.path, call), c.type) << c.path;
    EXPECT_EQ(call.basePath, c.base) << c.path;
    EXPECT_EQ(call.extension, c.extension) << c.path;
  }
}

class TempSuffix : public testing_support::SandboxTest {};

// For 50000 the remainder is 5000, giving 6000; the step to 87500 leaves 6500, giving 7500. A
// missing file has size -1, giving 999 padded with a space to four places. There 3n/4 truncates to
// 0, so the step would stay at -1 and moves to 0 instead, giving 1000.
TEST_F(TempSuffix, FollowsTheSizeAndStepsPastTakenNames) {
  const std::string folder = m_sandbox.Folder("pictures") + "/";
  lumora_testing::WriteFilled(folder + "pic.bmp", 50000);
  lumora_testing::WriteFilled(folder + "empty.gif", 0);
  const struct {
    std::string path;
    std::vector<std::string> taken;  // existing temporary names
    const char* suffix;
  } cases[] = {
      {folder + "pic.bmp", {}, "_6000"},                                // 50000 mod 9000 + 1000
      {folder + "pic.bmp", {"pic_6000.jpg"}, "_7500"},                  // n + 3n/4 = 87500
      {folder + "missing.jpg", {}, "_999 "},                            // n = -1
      {folder + "empty.gif", {"empty_1000.gif"}, "_1001"},              // stuck at 0: one more
      {folder + "missing.jpg", {"missing_999 .jpg"}, "_1000"},          // stuck at -1: one more
  };
  for (const auto& c : cases) {
    for (const auto& name : c.taken) lumora_testing::WriteFilled(folder + name, 1);
    UploadCall call;
    // The type matters for the collision: a bmp gets a .jpg temporary file, so pic_6000.jpg is the
    // name that blocks it.
    const int type = ClassifyImageFile(c.path, call);
    ASSERT_TRUE(MakeTempSuffix(c.path, type, call)) << c.path;
    EXPECT_EQ(call.suffix, c.suffix) << c.path;
    // Later cases reuse the same pictures and folder, and a name left behind would shift their
    // suffix.
    for (const auto& name : c.taken) DeleteIfExists(folder + name);
  }
}

TEST_F(TempSuffix, SizeOfMissingAndPresentFiles) {
  const std::string path = m_sandbox.Folder("sizes") + "/a.gif";
  EXPECT_EQ(GetFileSizeOf(path), -1);
  lumora_testing::WriteFilled(path, 1234);
  EXPECT_EQ(GetFileSizeOf(path), 1234);
  DeleteIfExists(path);
  EXPECT_EQ(GetFileSizeOf(path), -1);
}

}  // namespace
}  // namespace lumora
