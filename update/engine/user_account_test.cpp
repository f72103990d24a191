/*
 * Tests the unscrambling on records held in memory, then LoadUserId on records written to the
 * registry of the sandbox. Record scrambles an account the way UnscrambleAccount expects it, so
 * both halves build their input with it.
 */
#include "update/engine/user_account.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "testing/state_root_sandbox.h"
#include "update/engine/update_config.h"
#include "update/engine/update_engine.h"

namespace {

// XOR with the index is its own inverse: "12345" is stored as the bytes 31 33 31 37 31 in
// hexadecimal, and the zeros after them end the text. The account may have at most 336 bytes, the
// room after the offset.
std::vector<std::uint8_t> Record(const std::string& account) {
  std::vector<std::uint8_t> record(kAccountRecordBytes, 0);
  for (std::size_t k = 0; k < account.size(); ++k)
    record[kAccountOffset + k] = static_cast<std::uint8_t>(account[k]) ^ static_cast<std::uint8_t>(k);
  return record;
}

TEST(UserAccount, UnscramblesByIndex) {
  const auto record = Record("12345");
  EXPECT_EQ(UnscrambleAccount(record.data(), record.size()), "12345");
}

TEST(UserAccount, AByteEqualToItsIndexEndsTheText) {
  std::vector<std::uint8_t> record(kAccountRecordBytes, 0);
  const std::uint8_t stored[] = {'a' ^ 0, 'b' ^ 1, 2, 'c' ^ 3};  // byte 2 equals 2
  std::copy(std::begin(stored), std::end(stored), record.begin() + kAccountOffset);
  EXPECT_EQ(UnscrambleAccount(record.data(), record.size()), "ab");
}

TEST(UserAccount, ARecordWithoutATerminatorEndsWithTheRecord) {
  // No byte is null, so the text starts out with all 336 bytes. At index 128 the XOR of 0x80 with
  // 0x80 gives 0, which cuts it to 128.
  std::vector<std::uint8_t> record(kAccountRecordBytes, 0x80);
  const std::string text = UnscrambleAccount(record.data(), record.size());
  EXPECT_LE(text.size(), kAccountRecordBytes - kAccountOffset);
}

class LoadUserIdTest : public testing_support::SandboxTest {};

TEST_F(LoadUserIdTest, ReadsTheLastUsersRecordInTheAnsiCodePage) {
  platform::text::SetAnsiCodePage(platform::text::kCodePageGbk);
  platform::RegKey key;
  ASSERT_TRUE(key.Create(platform::RegRoot::CurrentUser, kProductUserKey));
  key.SetDword("LastUser", 7);
  const auto record = Record("\xD5\xC5" "3");  // 张3 in GBK
  // The name has to end in the number stored as LastUser above, here 7.
  key.SetBinary("KvID7", record.data(), static_cast<std::uint32_t>(record.size()));
  CUpdateEngine engine;
  EXPECT_EQ(engine.LoadUserId(), 1);
  EXPECT_EQ(engine.m_account, "\xE5\xBC\xA0" "3");
}

TEST_F(LoadUserIdTest, MissingOrOversizedValuesLeaveTheAccountEmpty) {
  CUpdateEngine engine;
  // The three calls fail one step later each time: no LastUser, then no record for user 1, then a
  // record of 353 bytes that does not fit the 352-byte buffer.
  EXPECT_EQ(engine.LoadUserId(), 0);
  platform::RegKey key;
  ASSERT_TRUE(key.Create(platform::RegRoot::CurrentUser, kProductUserKey));
  key.SetDword("LastUser", 1);
  EXPECT_EQ(engine.LoadUserId(), 0);
  std::vector<std::uint8_t> tooLong(kAccountRecordBytes + 1, 1);
  key.SetBinary("KvID1", tooLong.data(), static_cast<std::uint32_t>(tooLong.size()));
  EXPECT_EQ(engine.LoadUserId(), 0);
  EXPECT_EQ(engine.m_account, "");
}

}  // namespace
