/*
 * Runs the updater tests against an update server inside the test process. The constructor starts
 * the server on a sandbox release folder and publishes its address in an environment variable; the
 * destructor undoes this. In between, a test fills the release folder either with hand-written
 * lists and files or through the release builder, which compares the installed folder with a
 * changed copy of it. The last two methods give the installed and expected trees as maps, ready to
 * compare.
 */
#include "testing/update_server_fixture.h"

#include <filesystem>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/text.h"
#include "testing/folder_tree.h"

namespace testing_support {

// The base is constructed before m_server, so it gets a callable instead of an address; it must
// not be called until m_server exists.
UpdateServerTest::UpdateServerTest()
    : EngineTest([this] { return m_server.Address(); }),
      m_releaseFolder(m_sandbox.Folder("release")),
      m_server(m_releaseFolder) {
  EXPECT_TRUE(m_server.Start());
  platform::SetEnv(kServerOverrideVariable, m_server.Address());
}

// The base destructor runs after m_server is destroyed, too late to end the engine there.
UpdateServerTest::~UpdateServerTest() {
  EndEngine();  // before the server it talks to
  m_server.Stop();
  platform::UnsetEnv(kServerOverrideVariable);
}

void UpdateServerTest::PutRelease(const std::string& relativePath, const std::string& content) {
  std::string path = m_releaseFolder;
  // Either slash works: "bin/core.dll.dat" and "bin\core.dll.dat" name the same file.
  for (const char c : platform::kPathSeparator + relativePath) path.push_back(c == '/' || c == '\\' ? platform::kPathSeparator : c);
  WriteTestFile(path, content);
}

void UpdateServerTest::PutNewerRelease() {
  PutRelease("version.dat", *platform::text::ToCodePage(platform::text::kCodePageGbk,
                                                        "im:3.6.0.1\r\nDisplayVersion:3.6 Beta\r\ntoken:t1\r\n"));
  PutRelease("allverx.dat", "bin\\core.dll:3.6.0.1:2:0\r\nbin\\ui.dll:3.6.0.1:2:0\r\nreadme.txt:3.6.0.1:2:0\r\n");
  WriteTestFile(m_installFolder + "allverx.dat",
                "bin\\core.dll:3.5.0.4:1:0\r\nbin\\ui.dll:3.5.0.4:1:0\r\nreadme.txt:3.5.0.4:1:0\r\n");
  PutRelease("bin/core.dll.dat", kNewCore);
  PutRelease("bin/ui.dll.dat", "ui");
  PutRelease("readme.txt.dat", "r");
}

zentu_tools::ReleaseReport UpdateServerTest::PutBuiltRelease(const std::map<std::string, std::string>& files,
                                                             zentu_tools::ReleaseSpec spec) {
  const std::string product = m_sandbox.Folder("new-product");
  std::error_code error;
  std::filesystem::copy(platform::PathFromUtf8(m_installFolder), platform::PathFromUtf8(product),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, error);
  EXPECT_FALSE(error) << error.message();
  for (const auto& [name, content] : files) {
    std::string path = product;
    for (const char c : platform::kPathSeparator + name) path.push_back(c == '\\' ? platform::kPathSeparator : c);
    WriteTestFile(path, content);
  }
  // spec is a by-value copy, so filling its empty fields leaves the caller's unchanged.
  if (spec.installedFolder.empty()) spec.installedFolder = m_installFolder;
  if (spec.installedVersion.empty()) spec.installedVersion = "3.5.0.4";
  if (spec.newFolder.empty()) spec.newFolder = product;
  if (spec.version.empty()) spec.version = "3.6.0.1";
  if (spec.releaseFolder.empty()) spec.releaseFolder = m_releaseFolder;
  zentu_tools::ReleaseReport report;
  std::string failure;
  EXPECT_TRUE(zentu_tools::BuildRelease(spec, report, failure)) << failure;
  return report;
}

std::string UpdateServerTest::PutFullRelease() {
  constexpr char sep = platform::kPathSeparator;
  // The old files must be written before PutBuiltRelease copies this folder; that copy is how
  // same.txt reaches the new product unchanged.
  WriteTestFile(m_installFolder + "bin" + sep + "core.dll", "3.5 core");
  WriteTestFile(m_installFolder + "readme.txt", "3.5 readme");
  WriteTestFile(m_installFolder + "same.txt", "unchanged");
  WriteTestFile(m_installFolder + "allverx.dat",
                "bin\\core.dll:3.5.0.4:1:0\r\nreadme.txt:3.5.0.4:1:0\r\nsame.txt:3.5.0.4:1:0\r\nuninst.exe:3.5.0.4:1:0\r\n");
  zentu_tools::ReleaseSpec spec;
  spec.displayVersion = "3.6 Beta";
  spec.updaterVersion = "1.0.0.1";
  spec.token = "t1";
  PutBuiltRelease({{"bin\\core.dll", std::string(70000, 'c')}, {"readme.txt", "3.6 readme"}, {"skin\\blue\\colors.ini", "[blue]"}},
                  spec);
  // Must match the folder name used in PutBuiltRelease.
  return m_sandbox.Root() + sep + "new-product" + sep;
}

std::map<std::string, std::string> UpdateServerTest::InstalledWithoutSettings() const {
  std::map<std::string, std::string> files = ReadFolderTree(m_installFolder);
  files.erase("ImConfig/regedit.ini");
  return files;
}

std::map<std::string, std::string> UpdateServerTest::ExpectedInstallation(const std::string& newProduct) const {
  std::map<std::string, std::string> files = ReadFolderTree(newProduct);
  // The new product's own list was copied from the old installation, so the served one replaces
  // it.
  files["allverx.dat"] = ReadTestFile(m_releaseFolder + platform::kPathSeparator + "allverx.dat");
  return files;
}

}  // namespace testing_support
