#include "platform/sha256.h"

#include <gtest/gtest.h>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace {

TEST(Sha256Test, KnownDigestsInOnePieceOrMany) {
  EXPECT_EQ(platform::DigestToHex(platform::Sha256Of("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::DigestToHex(platform::Sha256Of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  platform::Sha256 pieces;
  for (const char* piece : {"a", "", "bc"}) pieces.Update(piece);
  EXPECT_EQ(pieces.Finish(), platform::Sha256Of("abc"));
}

class Sha256FileTest : public testing_support::SandboxTest {};

TEST_F(Sha256FileTest, AFileReadInPiecesHasTheDigestOfItsBytes) {
  // Longer than one read, and not a multiple of it.
  std::string bytes(200001, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
  const std::string path = m_sandbox.Folder("files") + platform::kPathSeparator + "big.bin";
  testing_support::WriteTestFile(path, bytes);
  const auto file = platform::Sha256OfFile(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, bytes.size());
  EXPECT_EQ(file->digest, platform::Sha256Of(bytes));
  EXPECT_FALSE(platform::Sha256OfFile(m_sandbox.Folder("files") + platform::kPathSeparator + "missing.bin"));
}

TEST(Sha256Test, HexadecimalDigestsAreReadInTheFormsToolsPrint) {
  const std::string hex = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  std::string colons;
  for (std::size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
  for (const std::string& text : {hex, colons}) {
    SCOPED_TRACE(text);
    const auto digest = platform::DigestFromHex(text);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, platform::Sha256Of("abc"));
  }
  for (const std::string& bad : {std::string(), hex.substr(1), hex + "0", "g" + hex.substr(1),
                                 colons.substr(0, 2) + "-" + colons.substr(3)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(platform::DigestFromHex(bad));
  }
}

}  // namespace
