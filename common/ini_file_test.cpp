/*
 * Runs CINIFile against a real INI file in a sandbox folder, checking value conversion, defaults
 * and the length limit. It also checks that a path set later is used and that separate CProfile
 * objects meet in the same file.
 */
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace {

class IniFileTest : public testing_support::SandboxTest {
 protected:
  std::string m_path = m_sandbox.Folder("ini") + platform::kPathSeparator + "a.ini";
};

TEST_F(IniFileTest, IntegersAndStringsThroughTheOwner) {
  CINIFile ini(m_path);
  ini.WriteInt("S", "negative", -5);
  ini.WriteString("S", "word", "abc");
  ini.WriteString("S", "long", std::string(300, 'x'));
  EXPECT_EQ(ini.ReadString("S", "negative", ""), "-5");  // stored as the text -5
  EXPECT_EQ(ini.ReadInt("S", "negative", 0), -5);
  // The key exists but holds no digits, so the result is 0 and not the default 9.
  EXPECT_EQ(ini.ReadInt("S", "word", 9), 0);
  EXPECT_EQ(ini.ReadInt("S", "missing", 9), 9);
  EXPECT_EQ(ini.ReadString("S", "long", ""), std::string(259, 'x'));
  EXPECT_EQ(ini.ReadString("S", "missing", "dflt"), "dflt");
}

TEST_F(IniFileTest, SetPathRedirectsAndGetProfileNamesOneSettingsFile) {
  CINIFile ini;
  EXPECT_EQ(ini.ReadString("S", "k", "dflt"), "dflt");
  ini.SetPath(m_path);
  ini.WriteString("S", "k", "v");
  EXPECT_EQ(CProfile(m_path).ReadSet("S", "k", ""), "v");

  const auto profile = CProfile::GetProfile(7);
  profile->WriteSet("USE_UCD", "n", 3);
  // A second GetProfile call builds a new object, so the 3 must come from the file.
  EXPECT_EQ(CProfile::GetProfile(7)->ReadSet("USE_UCD", "n", 0), 3);
  EXPECT_NE(profile->FileName().find("kovra"), std::string::npos);
}

}  // namespace
