/*
 * Pins down the INI behaviour that both backends must share, by writing values through the profile
 * functions or as raw text and reading them back. It covers defaults, case, trimming, truncation,
 * integer parsing and failed writes. The one check on exact file bytes is limited to the Linux
 * backend.
 */
#include "platform/private_profile.h"

#include <gtest/gtest.h>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace platform {
namespace {

class PrivateProfileTest : public testing_support::SandboxTest {
 protected:
  std::string m_path = m_sandbox.Folder("ini") + kPathSeparator + "settings.ini";
};

TEST_F(PrivateProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(ReadProfileString("S", "k", "dflt", m_path), "dflt");
  EXPECT_EQ(ReadProfileInt("S", "k", 42, m_path), 42);
  // From here the file and section exist, so the next two reads test a missing section and a
  // missing key separately.
  ASSERT_TRUE(WriteProfileValue("S", "k", "v", m_path));
  EXPECT_EQ(ReadProfileString("Other", "k", "dflt", m_path), "dflt");
  EXPECT_EQ(ReadProfileString("S", "other", "", m_path), "");
}

TEST_F(PrivateProfileTest, SectionsAndKeysIgnoreCaseAndWritesReplace) {
  ASSERT_TRUE(WriteProfileValue("REGEDIT", "im", "3.5.0.4", m_path));
  // Differs from the first write only in case, so it must replace that value and not add a second
  // entry.
  ASSERT_TRUE(WriteProfileValue("regedit", "IM", "3.6.0.1", m_path));
  ASSERT_TRUE(WriteProfileValue("REGEDIT", "selfUpdate", "1.2", m_path));
  EXPECT_EQ(ReadProfileString("Regedit", "Im", "", m_path), "3.6.0.1");
  EXPECT_EQ(ReadProfileString("REGEDIT", "selfUpdate", "", m_path), "1.2");
  if (kPathSeparator == '/') {  // the Linux stand-in's own file format (Windows writes its own)
    // The spelling of the first write survives: "regedit" and "IM" changed the value but not the
    // names.
    EXPECT_EQ(testing_support::ReadTestFile(m_path), "[REGEDIT]\r\nim=3.6.0.1\r\nselfUpdate=1.2\r\n");
  }
}

TEST_F(PrivateProfileTest, ReadsTrimBlanksAndOnePairOfQuotes) {
  // Raw text with bare LF line ends, an indented key and a comment, none of which
  // WriteProfileValue would produce itself.
  testing_support::WriteTestFile(m_path,
                                 "; comment\n[S]\n  a =  spaced  \nb=\"quoted\"\nc='x'\nd=\"half\n[T]\na=other\n");
  EXPECT_EQ(ReadProfileString("S", "a", "", m_path), "spaced");
  EXPECT_EQ(ReadProfileString("S", "b", "", m_path), "quoted");
  EXPECT_EQ(ReadProfileString("S", "c", "", m_path), "x");
  // The opening quote has no partner, so it is part of the value and stays.
  EXPECT_EQ(ReadProfileString("S", "d", "", m_path), "\"half");
  EXPECT_EQ(ReadProfileString("T", "a", "", m_path), "other");
  ASSERT_TRUE(WriteProfileValue("S", "new", "1", m_path));
  EXPECT_EQ(ReadProfileString("T", "a", "", m_path), "other");  // the rest of the file is kept
  EXPECT_EQ(ReadProfileString("S", "new", "", m_path), "1");
}

TEST_F(PrivateProfileTest, TextOutsideTheAnsiCodePageRoundTrips) {
  // Two characters of three UTF-8 bytes each; they must survive whatever encoding the file uses.
  ASSERT_TRUE(WriteProfileValue("S", "name", "\xE5\xBC\xA0\xE4\xB8\x89", m_path));  // 张三
  EXPECT_EQ(ReadProfileString("S", "name", "", m_path), "\xE5\xBC\xA0\xE4\xB8\x89");
}

TEST_F(PrivateProfileTest, LongValuesAreCutToTheBuffer) {
  ASSERT_TRUE(WriteProfileValue("S", "long", std::string(300, 'x'), m_path));
  // The default capacity of 260 includes the terminator, leaving 259 characters; a capacity of 10
  // leaves 9.
  EXPECT_EQ(ReadProfileString("S", "long", "", m_path), std::string(259, 'x'));
  EXPECT_EQ(ReadProfileString("S", "long", "", m_path, 10), std::string(9, 'x'));
}

TEST_F(PrivateProfileTest, IntegerParse) {
  const struct {
    const char* stored;
    // The default passed below is 99. "abc" gives 0 because the key has a value, though no digits;
    // only the empty value gives 99. "12abc" stops at the first non-digit.
    int expected;
  } cases[] = {{"-5", -5}, {"abc", 0}, {"12abc", 12}, {" 7", 7}, {"+3", 3}, {"", 99}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteProfileValue("S", "n", c.stored, m_path));
    EXPECT_EQ(ReadProfileInt("S", "n", 99, m_path), c.expected) << "stored: " << c.stored;
  }
}

TEST_F(PrivateProfileTest, WriteFailsWhenTheFolderIsMissing) {
  // The write creates a missing file but not a missing folder, and must report that as false.
  EXPECT_FALSE(WriteProfileValue("S", "k", "v", m_sandbox.Root() + kPathSeparator + "no" + kPathSeparator + "x.ini"));
}

}  // namespace
}  // namespace platform
