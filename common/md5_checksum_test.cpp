/*
 * Checks the MD5 code against known digests and checks that its entry points agree: one buffer,
 * successive updates, the caller-buffer form and a file. The input lengths are chosen to cross the
 * 64-byte block and the 56-byte padding limit, where the buffering takes different branches.
 */
#include "common/md5_checksum.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace {

// Passes the size explicitly, so zero bytes inside the input count too.
std::string Digest(const std::string& input) {
  return CMD5Checksum::GetMD5(reinterpret_cast<const std::uint8_t*>(input.data()),
                              static_cast<std::uint32_t>(input.size()));
}

TEST(MD5Checksum, PublishedVectors) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Around the padding boundary: from 56 bytes on the length no longer fits the block.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
  };
  for (const auto& c : cases) EXPECT_EQ(Digest(c.input), c.digest) << "length " << c.input.size();
}

TEST(MD5Checksum, PiecewiseUpdatesEqualOneUpdate) {
  const std::string input(1000, 'a');
  // These sizes fall below, on and above a block. With 65, one byte stays behind after the first
  // update, and the waiting part grows with each further one.
  for (const std::uint32_t step : {1u, 7u, 63u, 64u, 65u, 333u}) {
    CMD5Checksum checksum;
    for (std::uint32_t at = 0; at < input.size(); at += step) {
      // Cuts the last piece to what is left: with 333 the pieces are 333, 333, 333 and 1.
      const std::uint32_t n = std::min<std::uint32_t>(step, static_cast<std::uint32_t>(input.size()) - at);
      checksum.Update(reinterpret_cast<const std::uint8_t*>(input.data()) + at, n);
    }
    EXPECT_EQ(checksum.Final(), "cabe45dcc9ae5b66ba86600cca6b8ba8") << "step " << step;
  }
}

TEST(MD5Checksum, LibraryFormWritesTerminatedTextOfTheBytes) {
  // The same address as the wired adapter in the machine identity tests, hence the same digest
  // text.
  const std::uint8_t address[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  char text[200] = {};
  EXPECT_EQ(CMD5Checksum::GetMD5(address, 6, text), 1);
  EXPECT_STREQ(text, "0b9e0a51fe7b25e2258d346e4415df63");
  EXPECT_EQ(CMD5Checksum::GetMD5(address, 6, nullptr), 0);
}

TEST(MD5Checksum, FileDigestAndMissingFile) {
  testing_support::StateRootSandbox sandbox;
  const std::string path = sandbox.Folder("f") + platform::kPathSeparator + "data.bin";
  // 3003 bytes take reads of 1024, 1024 and 955. The last block then holds 59 bytes, so the
  // padding needs one more block.
  testing_support::WriteTestFile(path, std::string(3000, 'a') + "abc");
  EXPECT_EQ(CMD5Checksum::GetMD5(path), Digest(std::string(3000, 'a') + "abc"));
  EXPECT_THROW(CMD5Checksum::GetMD5(path + ".missing"), std::runtime_error);
}

}  // namespace
