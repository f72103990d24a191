#include "update/engine/update_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"

namespace {

class UpdateConfigTest : public testing_support::SandboxTest {
 protected:
  static platform::RegKey ProductKey() {
    platform::RegKey key;
    key.Create(platform::RegRoot::CurrentUser, kProductUserKey);
    return key;
  }
};

TEST_F(UpdateConfigTest, LoadsInstallationVersionsAndPerUserFolders) {
  constexpr char sep = platform::kPathSeparator;
  const std::string folder =
      testing_support::InstallProduct({m_sandbox.Folder("Product") + sep, "3.5.0.4", "1.0.0.7"});
  CUpdateConfig config;
  EXPECT_EQ(config.Load(), 1);
  EXPECT_EQ(config.m_installFolder, folder);
  EXPECT_EQ(config.m_installedVersion, "3.5.0.4");
  EXPECT_EQ(config.m_installedUpdaterVersion, "1.0.0.7");
  const std::string documents = *platform::DocumentsFolder();
  EXPECT_EQ(config.m_dataFolder, documents + sep + "kovra" + sep + "im" + sep);
  // Load also creates this folder, as the directory check below shows.
  EXPECT_EQ(config.m_updateFolder, config.m_dataFolder + "update" + sep);
  EXPECT_TRUE(std::filesystem::is_directory(platform::PathFromUtf8(config.m_updateFolder)));
  EXPECT_EQ(config.m_serverHost, kUpdateServerHost);
  EXPECT_EQ(config.m_serverBasePath, "/im/update/");
}

TEST_F(UpdateConfigTest, UninstallStringGivesItsFolderWithTheBackslash) {
  // Backslashes must split the path on each platform. The separator stays at the end because
  // callers append file names directly to the folder.
  testing_support::SetUninstallValue("UninstallString", "D:\\Apps\\Product\\uninst.exe");
  CUpdateConfig config;
  config.Load();
  EXPECT_EQ(config.m_installFolder, "D:\\Apps\\Product\\");
}

TEST_F(UpdateConfigTest, NothingInstalledAndNoDocumentsLeaveEverythingEmpty) {
  // A Documents folder that the user's configuration names but that does not exist.
  testing_support::WriteTestFile(m_sandbox.Root() + platform::kPathSeparator + "user-dirs.dirs",
                                 "XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n");
  if (platform::kPathSeparator == '\\') GTEST_SKIP() << "Windows always has a Documents folder";
  CUpdateConfig config;
  // Load reports 1 even when it found nothing, so callers must look at the members.
  EXPECT_EQ(config.Load(), 1);
  EXPECT_EQ(config.m_installFolder, "");
  EXPECT_EQ(config.m_installedVersion, "");
  EXPECT_EQ(config.m_dataFolder, "");
  EXPECT_EQ(config.m_updateFolder, "");
}

TEST_F(UpdateConfigTest, ProxyValuesAreReadWhole) {
  auto key = ProductKey();
  key.SetDword("ProxyType", 3);
  key.SetDword("ProxyPort", 0x10000 + 8080);  // only the low 16 bits count
  key.SetString("ProxyIP", "10.0.0.1");
  key.SetString("ProxyUsername", "a-user-name-longer-than-the-address");
  key.SetString("ProxyPassword", "secret");
  CUpdateConfig config;
  EXPECT_EQ(config.ReadProxySettings(), 1);
  EXPECT_EQ(config.m_proxy.type, 3);
  EXPECT_EQ(config.m_proxy.port, 8080);
  EXPECT_EQ(config.m_proxy.address, "10.0.0.1");
  EXPECT_EQ(config.m_proxy.userName, "a-user-name-longer-than-the-address");
  EXPECT_EQ(config.m_proxy.password, "secret");
}

TEST_F(UpdateConfigTest, AnUnknownProxyTypeStopsTheReadWithTypeZero) {
  auto key = ProductKey();
  key.SetDword("ProxyType", 4);
  key.SetDword("ProxyPort", 8080);
  key.SetString("ProxyIP", "10.0.0.1");
  CUpdateConfig config;
  EXPECT_EQ(config.ReadProxySettings(), 0);
  EXPECT_EQ(config.m_proxy.type, 0);
  EXPECT_EQ(config.m_proxy.port, 0);
  EXPECT_EQ(config.m_proxy.address, "");

  key.SetDword("ProxyType", 2);  // a valid type, then a missing value: what was read stays
  key.DeleteValue("ProxyIP");
  EXPECT_EQ(config.ReadProxySettings(), 0);
  EXPECT_EQ(config.m_proxy.type, 2);
  EXPECT_EQ(config.m_proxy.port, 8080);
}

TEST_F(UpdateConfigTest, ASecondLoadChangesNothing) {
  testing_support::InstallProduct({m_sandbox.Folder("P") + platform::kPathSeparator, "3.5.0.4"});
  CUpdateConfig config;
  config.Load();
  testing_support::SetUninstallValue("im", "9.9.9.9");
  ProductKey().SetDword("ProxyType", 3);
  EXPECT_EQ(config.Load(), 1);
  EXPECT_EQ(config.m_installedVersion, "3.5.0.4");
  EXPECT_EQ(config.m_proxy.type, 0);
}

}  // namespace
