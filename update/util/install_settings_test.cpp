/*
 * Exercises the settings lookup against a sandboxed installation, with its uninstall key and INI
 * file. The tests write through the public functions and then look at the INI file or the registry
 * directly, to tell which of the two stores was touched. They pin down the order of the uninstall
 * keys, the precedence of the INI text, the size limits and the copying of keys.
 */
#include "update/util/install_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "platform/private_profile.h"
#include "platform/registry.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "update/engine/update_config.h"

namespace {

using testing_support::InstallProduct;
using testing_support::InstalledProduct;
using testing_support::SetUninstallValue;

class InstallSettingsTest : public testing_support::SandboxTest {
 protected:
  std::string Folder(const char* name) { return m_sandbox.Folder(name) + platform::kPathSeparator; }
  // Drops the return code and starts with an empty buffer, so "" stands for a missing value as
  // well as an empty one.
  static std::string Read(const char* name) {
    std::string buffer;
    ReadInstallSetting(name, &buffer);
    return buffer;
  }
  // Goes past the INI lookup straight to one key; nullopt means that the key did not open or the
  // value could not be read.
  static std::optional<std::string> RegistryValue(const char* key, const char* name) {
    platform::RegKey k;
    if (!k.Open(platform::RegRoot::LocalMachine, key)) return std::nullopt;
    return k.QueryString(name);
  }
};

// With no uninstall key and no INI file, nothing writes to the buffer, so its earlier text must
// survive.
TEST_F(InstallSettingsTest, NothingInstalledReadsNothing) {
  std::string buffer = "kept";
  EXPECT_EQ(ReadInstallSetting("im", &buffer), 0);
  EXPECT_EQ(buffer, "kept");
  EXPECT_EQ(ReadInstallSetting(nullptr, &buffer), 0);
  EXPECT_EQ(ReadInstallSetting("im", nullptr), 0);
}

TEST_F(InstallSettingsTest, TheOlderUninstallKeyWinsForReadsAndTheMirror) {
  // Both keys exist from here on, so each result below shows which one was chosen, not merely
  // which one was present.
  InstallProduct({Folder("new"), "3.6.0.1"}, false);
  const std::string oldFolder = InstallProduct({Folder("old"), "3.2.0.3"}, true);
  EXPECT_EQ(Read("UninstallString"), oldFolder + "uninst.exe");
  EXPECT_EQ(Read("im"), "3.2.0.3");
  EXPECT_EQ(WriteInstallSetting("IMUPDATE", "1", platform::kRegSz), 1);
  EXPECT_EQ(RegistryValue(kOldUninstallKey, "IMUPDATE"), "1");
  EXPECT_EQ(RegistryValue(kUninstallKey, "IMUPDATE"), std::nullopt);
  // The INI file went into the folder the older key names.
  EXPECT_EQ(platform::ReadProfileString("REGEDIT", "IMUPDATE", "", InstallSettingsIniPath(oldFolder)), "1");
}

TEST_F(InstallSettingsTest, IniTextWinsOverTheRegistryUnlessEmpty) {
  const std::string folder = InstallProduct({Folder("p"), "3.5.0.4"});
  EXPECT_EQ(Read("im"), "3.5.0.4");  // no INI file yet
  WriteInstallSetting("im", "3.6.0.1", platform::kRegSz);
  EXPECT_EQ(Read("im"), "3.6.0.1");
  EXPECT_EQ(RegistryValue(kUninstallKey, "im"), "3.5.0.4");  // "im" goes to the INI only
  WriteInstallSetting("im", "", platform::kRegSz);
  EXPECT_EQ(Read("im"), "3.5.0.4");
}

TEST_F(InstallSettingsTest, AValueNowhereStillReadsAsFoundWhenInstalled) {
  InstallProduct({Folder("p")});
  std::string buffer;
  // The 1 comes from the uninstall string alone. A caller that needs the value itself has to look
  // at the buffer.
  EXPECT_EQ(ReadInstallSetting("Language", &buffer), 1);
  EXPECT_EQ(buffer, "");
}

TEST_F(InstallSettingsTest, RegistryReadsStopAt128BytesUnlessTheCallerSaysOtherwise) {
  InstallProduct({Folder("p")});
  // 100 characters take 200 bytes in UTF-16 and the terminator 2 more. That exceeds 128, so the
  // first read leaves the buffer empty but still returns 1 for the installation.
  SetUninstallValue("DisplayName", std::string(100, 'n'));  // 202 bytes
  std::string buffer;
  EXPECT_EQ(ReadInstallSetting("DisplayName", &buffer), 1);
  EXPECT_EQ(buffer, "");
  std::uint32_t type = 0;
  // On input this is the limit, 520; on return it holds the 202 bytes really read.
  std::uint32_t size = 520;
  EXPECT_EQ(ReadInstallSetting("DisplayName", &buffer, &type, &size), 1);
  EXPECT_EQ(buffer, std::string(100, 'n'));
  EXPECT_EQ(type, platform::kRegSz);
  EXPECT_EQ(size, 202u);
}

TEST_F(InstallSettingsTest, AnInstallationFolderBeyond63CharactersIsStillFound) {
  const std::string folder = InstallProduct({Folder("Program Files (x86)/Zentu Instant Messaging/3.5 for every user")});
  // From 65 characters on, the folder alone needs at least 130 bytes in UTF-16, more than the
  // default read limit, even before the program name is added.
  ASSERT_GT(folder.size(), 64u);
  ASSERT_EQ(WriteInstallSetting("im", "3.6.0.1", platform::kRegSz), 1);
  // Reading the file at the expected place proves that the write found the long folder and did not
  // fall back to a relative path.
  EXPECT_EQ(platform::ReadProfileString("REGEDIT", "im", "", InstallSettingsIniPath(folder)), "3.6.0.1");
  EXPECT_EQ(Read("im"), "3.6.0.1");
  CUpdateConfig config;
  ASSERT_EQ(config.Load(), 1);
  // The configuration load has to arrive at the same folder, including its trailing separator.
  EXPECT_EQ(config.m_installFolder, folder);
}

TEST_F(InstallSettingsTest, FirstWriteCreatesImConfigWithTheRegeditSection) {
  const std::string folder = InstallProduct({Folder("p")});
  const auto imConfig = platform::PathFromUtf8(folder + "ImConfig");
  // Makes sure that the folder seen later was created by the write and not by the test setup.
  ASSERT_FALSE(std::filesystem::exists(imConfig));
  EXPECT_EQ(WriteInstallSetting("since26beta3", "updated", platform::kRegSz), 1);
  EXPECT_TRUE(std::filesystem::is_directory(imConfig));
  EXPECT_EQ(platform::ReadProfileString("REGEDIT", "since26beta3", "", InstallSettingsIniPath(folder)), "updated");
  EXPECT_EQ(WriteInstallSetting("x", nullptr, 1), 0);
}

TEST_F(InstallSettingsTest, CopyRegistryValues) {
  const std::string folder = InstallProduct({Folder("p")});
  const char* source = "SOFTWARE\\ZENTU\\Source";
  const char* destination = "SOFTWARE\\ZENTU\\Destination";
  platform::RegKey key;
  ASSERT_TRUE(key.Create(platform::RegRoot::LocalMachine, source));
  // The source key exists but has no values yet: success, with no destination key made.
  EXPECT_EQ(CopyRegistryValues(source, destination), 1);
  EXPECT_FALSE(platform::RegKey().Open(platform::RegRoot::LocalMachine, destination));  // nothing to copy
  EXPECT_EQ(CopyRegistryValues("SOFTWARE\\ZENTU\\Missing", destination), 0);

  // 200 characters with their terminator take 402 bytes, so this value also shows that the
  // 128-byte read limit does not apply to copying.
  ASSERT_TRUE(key.SetString("DisplayIcon", std::string(200, 'i')));  // more than 266 bytes of data
  ASSERT_TRUE(key.SetDword("NoModify", 1));
  // The source now holds a string and a number, which take the two different branches of the copy
  // loop.
  EXPECT_EQ(CopyRegistryValues(source, destination), 1);
  platform::RegKey copy;
  ASSERT_TRUE(copy.Open(platform::RegRoot::LocalMachine, destination));
  EXPECT_EQ(copy.QueryString("DisplayIcon"), std::string(200, 'i'));
  EXPECT_EQ(copy.QueryDword("NoModify"), 1u);
  // The mark is found in the installed product's INI file, although neither key given to the copy
  // is its uninstall key.
  EXPECT_EQ(platform::ReadProfileString("REGEDIT", "IMUPDATE", "", InstallSettingsIniPath(folder)), "0");
}

}  // namespace
