// update.exe with its real dialog, walked through the window system against the
// reference server that scripts/with-test-servers.sh starts with a newer product:
//   ZENTU_TEST_WIZARD_SERVER   its address
//   ZENTU_TEST_WIZARD_RELEASE  its release folder (the archives to compare with)
//   ZENTU_TEST_WIZARD_LOG      the file it appends every request to
#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "testing/wizard_window.h"
#include "update/engine/update_config.h"
#include "update/ui/dialog_view.h"
#include "update/util/update_strings.h"

namespace {

using testing_support::WizardWindow;
constexpr char kSep = platform::kPathSeparator;
constexpr auto kPatience = std::chrono::seconds(60);

class WizardWindowTest : public testing_support::SandboxTest {
 protected:
  void SetUp() override {
    m_server = platform::GetEnv("ZENTU_TEST_WIZARD_SERVER").value_or("");
    m_release = platform::GetEnv("ZENTU_TEST_WIZARD_RELEASE").value_or("");
    m_log = platform::GetEnv("ZENTU_TEST_WIZARD_LOG").value_or("");
    ASSERT_FALSE(m_server.empty() || m_release.empty() || m_log.empty())
        << "needs the wizard's server that scripts/with-test-servers.sh starts";
    m_install = testing_support::InstallProduct({m_sandbox.Folder("Product") + kSep});
    testing_support::WriteTestFile(m_install + "allverx.dat",
                                   "bin\\core.dll:3.5.0.4:1:0\r\nbin\\ui.dll:3.5.0.4:1:0\r\nreadme.txt:3.5.0.4:1:0\r\n");
    platform::SetEnv(kServerOverrideVariable, m_server);
  }
  void TearDown() override { platform::UnsetEnv(kServerOverrideVariable); }

  std::string m_server, m_release, m_log, m_install;
};

TEST_F(WizardWindowTest, UicheckThroughTheRealDialog) {
  const std::size_t logBefore = testing_support::ReadTestFile(m_log).size();
  const auto process = platform::StartProgram(testing_support::ProgramBeside("update"), {"uicheck"});
  ASSERT_TRUE(process);
  const auto wizard = WizardWindow::Find(*process, kPatience);
  ASSERT_TRUE(wizard);

  // Each notice changes several controls in turn: wait for the last of them.
  const std::string found = FormatUpdateString(2022, "3.6 Beta", "3.6.0.1");
  ASSERT_TRUE(WizardWindow::WaitUntil(
      [&] { return wizard->Text(kIdStatus) == found && wizard->IsEnabled(kIdNext); }, kPatience))
      << wizard->Text(kIdStatus);
  EXPECT_EQ(wizard->Text(kIdDescription), LoadUpdateString(2023));
  EXPECT_FALSE(wizard->IsVisible(kIdProgress));
  wizard->Click(kIdNext);

  const std::string downloaded = FormatUpdateString(2031, "3.6 Beta");
  ASSERT_TRUE(WizardWindow::WaitUntil(
      [&] {
        return wizard->Text(kIdStatus) == downloaded && wizard->IsEnabled(kIdNext) && wizard->IsEnabled(kIdCancel);
      },
      kPatience))
      << wizard->Text(kIdStatus);
  EXPECT_EQ(wizard->Text(kIdDescription), LoadUpdateString(2033));
  EXPECT_FALSE(wizard->IsVisible(kIdLink));
  EXPECT_FALSE(wizard->IsVisible(kIdProgress));

  const std::string update = *platform::DocumentsFolder() + kSep + "kovra" + kSep + "im" + kSep + "update" + kSep;
  for (const char* file : {"bin\\core.dll.dat", "bin\\ui.dll.dat", "readme.txt.dat"}) {
    const std::string arrived = testing_support::ReadTestFile(update + file);
    EXPECT_FALSE(arrived.empty()) << file;
    EXPECT_EQ(arrived, testing_support::ReadTestFile(m_release + kSep + file)) << file;
  }

  wizard->Click(kIdCancel);
  EXPECT_TRUE(WizardWindow::WaitUntil([&] { return !wizard->Exists(); }, kPatience));
  EXPECT_TRUE(WizardWindow::WaitUntil(
      [&] { return platform::FindProcessesByName("update.exe").empty(); }, kPatience));

  // What the server saw of this run (it writes its log a little behind).
  std::string requests;
  EXPECT_TRUE(WizardWindow::WaitUntil(
      [&] {
        requests = testing_support::ReadTestFile(m_log).substr(logBefore);
        return requests.find("/im/update/stat?") != std::string::npos;
      },
      kPatience));
  std::vector<std::string> paths;
  for (std::size_t start = 0, end; (end = requests.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = requests.substr(start, end - start);
    line = line.substr(0, line.find('?'));
    // WinINet sends the backslashes of the product's names as slashes.
    for (char& c : line)
      if (c == '\\') c = '/';
    paths.push_back(line);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"request: /im/update/version.dat", "request: /im/update/allverx.dat",
                                             "request: /im/update/bin/core.dll.dat", "request: /im/update/bin/ui.dll.dat",
                                             "request: /im/update/readme.txt.dat", "request: /im/update/stat"}));
  EXPECT_NE(requests.find("stat?t=m&c=im&s=download&sc=0&"), std::string::npos);
  const std::string statusLog =
      testing_support::ReadTestFile(*platform::DocumentsFolder() + kSep + "kovra" + kSep + "im" + kSep + "updateSta.log");
  EXPECT_NE(statusLog.find("--ZENTU_UPDATE_STATUS_DOWNLOAD--ZENTU_UPDATE_CLIENT--0\r\n"), std::string::npos);
}

}  // namespace
