#include "platform/registry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/text.h"
#include "testing/state_root_sandbox.h"

namespace platform {
namespace {

using RegistryTest = testing_support::SandboxTest;
constexpr const char* kKey = "Software\\ZENTU";

TEST_F(RegistryTest, OpenFailsUntilCreatedAndNamesIgnoreCase) {
  RegKey key;
  EXPECT_FALSE(key.Open(RegRoot::CurrentUser, kKey));
  // Creating the deep path also creates the keys above it, which is why the next Open finds
  // Software\ZENTU. Both calls reuse the same object, so each replaces the key it held.
  ASSERT_TRUE(key.Create(RegRoot::CurrentUser, "Software\\ZENTU\\Deep\\Er"));
  ASSERT_TRUE(key.Open(RegRoot::CurrentUser, "software\\zentu"));
  ASSERT_TRUE(key.SetString("ProxyIP", "10.0.0.1"));
  EXPECT_EQ(key.QueryString("proxyip"), "10.0.0.1");
  RegKey other;
  EXPECT_FALSE(other.Open(RegRoot::LocalMachine, kKey));  // roots are separate
}

TEST_F(RegistryTest, TypedValuesRoundTrip) {
  RegKey key;
  ASSERT_TRUE(key.Create(RegRoot::CurrentUser, kKey));
  const std::uint8_t blob[] = {0, 1, 2, 0xFF};
  ASSERT_TRUE(key.SetDword("ProxyType", 3));
  ASSERT_TRUE(key.SetBinary("KvID1", blob, sizeof blob));
  // Quotes, a backslash and a three-byte UTF-8 character would each expose a mistake in escaping
  // or in the UTF-16 conversion.
  ASSERT_TRUE(key.SetString("Text", "quote \" and back\\slash \xE4\xB8\xAD"));
  RegKey reopened;
  ASSERT_TRUE(reopened.Open(RegRoot::CurrentUser, kKey));
  EXPECT_EQ(reopened.QueryDword("ProxyType"), 3u);
  std::uint32_t type = 0;
  EXPECT_EQ(reopened.QueryRaw("KvID1", &type), std::vector<std::uint8_t>(blob, blob + 4));
  EXPECT_EQ(type, kRegBinary);
  EXPECT_EQ(reopened.QueryString("Text"), "quote \" and back\\slash \xE4\xB8\xAD");
  EXPECT_EQ(reopened.QueryDword("Missing"), std::nullopt);
}

// Text stored without its terminator stays so, whatever lies behind the caller's bytes
// (Windows reads the next character and stores it too when it is a null).
TEST_F(RegistryTest, TextWithoutTerminatorIsStoredAsGiven) {
  RegKey key;
  ASSERT_TRUE(key.Create(RegRoot::CurrentUser, kKey));
  const std::string withNullBehind = text::Utf8ToUtf16LeBytes("ab", true);
  ASSERT_TRUE(key.SetValue("Path", kRegSz, withNullBehind.data(), 4));
  EXPECT_EQ(key.QueryRaw("Path")->size(), 4u);
  EXPECT_EQ(key.QueryString("Path"), "ab");
  ASSERT_TRUE(key.SetValue("Whole", kRegSz, withNullBehind.data(), 6));
  EXPECT_EQ(key.QueryRaw("Whole")->size(), 6u);
}

TEST_F(RegistryTest, LimitedReadsFailWhenTheValueDoesNotFit) {
  RegKey key;
  ASSERT_TRUE(key.Create(RegRoot::CurrentUser, kKey));
  ASSERT_TRUE(key.SetString("Fits", std::string(63, 'a')));     // 128 bytes with the terminator
  ASSERT_TRUE(key.SetString("TooLong", std::string(64, 'a')));  // 130 bytes
  EXPECT_EQ(key.QueryString("Fits", 128), std::string(63, 'a'));
  EXPECT_EQ(key.QueryString("TooLong", 128), std::nullopt);
  char buffer[128];
  std::uint32_t size = 0;
  // On MoreData, size reports the bytes the value needs rather than the buffer's capacity: 64
  // characters and the terminator, at 2 bytes each, make 130.
  EXPECT_EQ(key.QueryValue("TooLong", nullptr, buffer, sizeof buffer, &size), RegRead::MoreData);
  EXPECT_EQ(size, 130u);
  EXPECT_EQ(key.QueryValue("Nothing", nullptr, buffer, sizeof buffer, &size), RegRead::NotFound);
}

TEST_F(RegistryTest, EnumerationHonoursNameAndDataLimits) {
  RegKey key;
  ASSERT_TRUE(key.Create(RegRoot::LocalMachine, kKey));
  ASSERT_TRUE(key.SetString("a", "x"));
  ASSERT_TRUE(key.SetBinary("b", std::vector<std::uint8_t>(300).data(), 300));
  EXPECT_EQ(key.ValueCount(), 2u);
  RegKey::EnumeratedValue value;
  ASSERT_EQ(key.EnumValue(0, value, 260, 266), RegRead::Ok);
  EXPECT_EQ(value.name, "a");
  EXPECT_EQ(value.type, kRegSz);
  // The data limit is inclusive: 300 bytes fail against 266 but pass against exactly 300. Index 2
  // is past the last of the two values, so NotFound marks the end.
  EXPECT_EQ(key.EnumValue(1, value, 260, 266), RegRead::MoreData);
  EXPECT_EQ(key.EnumValue(1, value, 260, 300), RegRead::Ok);
  EXPECT_EQ(key.EnumValue(2, value, 260, 300), RegRead::NotFound);
}

TEST_F(RegistryTest, DeleteTreeRemovesSubkeysAndOpenKeysSeeIt) {
  RegKey key;
  ASSERT_TRUE(key.Create(RegRoot::CurrentUser, "Software\\ZENTU\\Child"));
  RegKey parent;
  ASSERT_TRUE(parent.Open(RegRoot::CurrentUser, kKey));
  EXPECT_EQ(parent.SubkeyNames(), std::vector<std::string>{"Child"});
  ASSERT_TRUE(RegKey::DeleteTree(RegRoot::CurrentUser, kKey));
  // The handle was opened before the deletion, so the write must fail rather than bring the key
  // back.
  EXPECT_FALSE(key.SetString("v", "x"));
  EXPECT_FALSE(RegKey().Open(RegRoot::CurrentUser, "Software\\ZENTU\\Child"));
  EXPECT_TRUE(RegKey().Open(RegRoot::CurrentUser, "Software"));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  {
    RegKey key;
    ASSERT_TRUE(key.Create(RegRoot::CurrentUser, kKey));
  }
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      RegKey key;
      ASSERT_TRUE(key.Open(RegRoot::CurrentUser, kKey));
      // Thread and loop numbers make every name distinct, v0_0 to v3_9, so an overwritten or
      // dropped update shows as a count below 4 * 10 = 40.
      for (int i = 0; i < 10; ++i) key.SetDword("v" + std::to_string(t) + "_" + std::to_string(i), i);
    });
  }
  for (auto& w : writers) w.join();
  RegKey key;
  ASSERT_TRUE(key.Open(RegRoot::CurrentUser, kKey));
  EXPECT_EQ(key.ValueCount(), 40u);
}

}  // namespace
}  // namespace platform
