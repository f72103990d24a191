// update.exe with its real dialog, walked through the window system against the
// reference server that scripts/with-test-servers.sh starts with a newer product:
//   ZENTU_TEST_WIZARD_SERVER   its address
//   ZENTU_TEST_WIZARD_RELEASE  its release folder (the archives to compare with)
//   ZENTU_TEST_WIZARD_LOG      the file it appends every request to
// and a whole update against the release that the release builder made there:
//   ZENTU_TEST_FULL_SERVER, ZENTU_TEST_FULL_RELEASE, ZENTU_TEST_FULL_LOG as above
//   ZENTU_TEST_FULL_OLD, ZENTU_TEST_FULL_NEW  the installed and the new product
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "testing/folder_tree.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "testing/wizard_window.h"
#include "update/engine/update_config.h"
#include "update/engine/update_engine.h"
#include "update/ui/dialog_view.h"
#include "update/util/install_settings.h"
#include "update/util/update_strings.h"

namespace {

using testing_support::WizardWindow;
constexpr char kSep = platform::kPathSeparator;
// The limit for one wait, not for a test: a test makes several waits in a row, each with the full
// time.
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
  void TearDown() override {
    // A run that failed halfway leaves its wizard open: end it (only this test's).
    if (m_process && !platform::WaitForProcessExit(*m_process, std::chrono::milliseconds(0)))
      platform::TerminateProcessById(*m_process);
    platform::UnsetEnv(kServerOverrideVariable);
  }

  std::string m_server, m_release, m_log, m_install;
  std::optional<std::uint32_t> m_process;
};

TEST_F(WizardWindowTest, UicheckThroughTheRealDialog) {
  const std::size_t logBefore = testing_support::ReadTestFile(m_log).size();
  m_process = platform::StartProgram(testing_support::ProgramBeside("update"), {"uicheck"});
  ASSERT_TRUE(m_process);
  const auto wizard = WizardWindow::Find(*m_process, kPatience);
  ASSERT_TRUE(wizard);

  // Each notice changes several controls in turn: wait for the last of them.
  const std::string found = FormatUpdateString(kStringNewVersion, "3.6 Beta", "3.6.0.1");
  ASSERT_TRUE(WizardWindow::WaitUntil(
      [&] { return wizard->Text(kIdStatus) == found && wizard->IsEnabled(kIdNext); }, kPatience))
      << wizard->Text(kIdStatus);
  EXPECT_EQ(wizard->Text(kIdDescription), LoadUpdateString(kStringDownloadPrompt));
  EXPECT_FALSE(wizard->IsVisible(kIdProgress));
  wizard->Click(kIdNext);

  const std::string downloaded = FormatUpdateString(kStringDownloaded, "3.6 Beta");
  ASSERT_TRUE(WizardWindow::WaitUntil(
      [&] {
        return wizard->Text(kIdStatus) == downloaded && wizard->IsEnabled(kIdNext) && wizard->IsEnabled(kIdCancel);
      },
      kPatience))
      << wizard->Text(kIdStatus);
  EXPECT_EQ(wizard->Text(kIdDescription), LoadUpdateString(kStringInstallPrompt));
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
  EXPECT_TRUE(platform::WaitForProcessExit(*m_process, kPatience));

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

class FullUpdateWindowTest : public testing_support::SandboxTest {
 protected:
  void SetUp() override {
    m_server = platform::GetEnv("ZENTU_TEST_FULL_SERVER").value_or("");
    m_release = platform::GetEnv("ZENTU_TEST_FULL_RELEASE").value_or("");
    m_log = platform::GetEnv("ZENTU_TEST_FULL_LOG").value_or("");
    m_old = platform::GetEnv("ZENTU_TEST_FULL_OLD").value_or("");
    m_new = platform::GetEnv("ZENTU_TEST_FULL_NEW").value_or("");
    ASSERT_FALSE(m_server.empty() || m_release.empty() || m_log.empty() || m_old.empty() || m_new.empty())
        << "needs the whole update's server that scripts/with-test-servers.sh starts";
    m_install = testing_support::InstallProduct({m_sandbox.Folder("Program Files") + kSep + "Zentu IM" + kSep});
    std::error_code error;
    // Into the folder named without its trailing separator, which the copy would not take.
    std::filesystem::copy(platform::PathFromUtf8(m_old), platform::PathFromUtf8(m_install.substr(0, m_install.size() - 1)),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_FALSE(testing_support::ReadTestFile(m_install + "allverx.dat").empty()) << m_old << " -> " << m_install;
    platform::SetEnv(kServerOverrideVariable, m_server);
  }
  void TearDown() override {
    // A run that failed halfway leaves its wizard open: end it (only this test's), and
    // show its log.
    if (m_process && !platform::WaitForProcessExit(*m_process, std::chrono::milliseconds(0)))
      platform::TerminateProcessById(*m_process);
    if (HasFailure()) {
      const std::string data = *platform::DocumentsFolder() + kSep + "kovra" + kSep + "im" + kSep;
      for (const auto& [name, content] : testing_support::ReadFolderTree(data))
        if (name.rfind("update2", 0) == 0) std::printf("%s:\n%s\n", name.c_str(), content.c_str());
    }
    platform::UnsetEnv(kServerOverrideVariable);
  }

  static std::string Setting(const char* name) {
    std::string value;
    ReadInstallSetting(name, &value);
    return value;
  }
  // Waits for a status text with Next enabled, then presses Next.
  static void PressNextAt(WizardWindow& wizard, const std::string& status) {
    // A failed assertion leaves only this helper, not the test. Callers therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE, which stops them from going on with a wizard on the wrong page.
    ASSERT_TRUE(WizardWindow::WaitUntil([&] { return wizard.Text(kIdStatus) == status && wizard.IsEnabled(kIdNext); },
                                        kPatience))
        << wizard.Text(kIdStatus);
    wizard.Click(kIdNext);
  }

  std::string m_server, m_release, m_log, m_old, m_new, m_install;
  std::optional<std::uint32_t> m_process;
};

TEST_F(FullUpdateWindowTest, NextNextFinishInstallsTheNewProduct) {
  const std::size_t logBefore = testing_support::ReadTestFile(m_log).size();
  m_process = platform::StartProgram(testing_support::ProgramBeside("update"), {"uicheck"});
  ASSERT_TRUE(m_process);
  auto wizard = WizardWindow::Find(*m_process, kPatience);
  ASSERT_TRUE(wizard);
  ASSERT_NO_FATAL_FAILURE(PressNextAt(*wizard, FormatUpdateString(kStringNewVersion, "3.6 Beta", "3.6.0.1")));
  ASSERT_NO_FATAL_FAILURE(PressNextAt(*wizard, FormatUpdateString(kStringDownloaded, "3.6 Beta")));
  // Finish, without starting the product (there is none to start here).
  ASSERT_TRUE(WizardWindow::WaitUntil(
      [&] {
        return wizard->Text(kIdStatus) == FormatUpdateString(kStringInstalled, "3.6 Beta") &&
               wizard->IsEnabled(kIdNext);
      },
      kPatience))
      << wizard->Text(kIdStatus);
  EXPECT_EQ(wizard->Text(kIdNext), LoadUpdateString(kStringFinish));
  wizard->Click(kIdStartProduct);
  wizard->Click(kIdNext);
  EXPECT_TRUE(WizardWindow::WaitUntil([&] { return !wizard->Exists(); }, kPatience));
  EXPECT_TRUE(platform::WaitForProcessExit(*m_process, kPatience));

  std::map<std::string, std::string> installed = testing_support::ReadFolderTree(m_install);
  installed.erase("ImConfig/regedit.ini");
  std::map<std::string, std::string> expected = testing_support::ReadFolderTree(m_new);
  expected["allverx.dat"] = testing_support::ReadTestFile(m_release + kSep + "allverx.dat");
  EXPECT_EQ(installed, expected);
  EXPECT_EQ(Setting("im"), "3.6.0.1");
  EXPECT_EQ(Setting("selfUpdate"), "1.0.0.1");
  EXPECT_EQ(Setting("DisplayVersion"), "3.6 Beta");
  EXPECT_EQ(Setting("DisplayName"), "Zentu 3.6 Beta");
  EXPECT_EQ(Setting("IMUPDATE"), "0");
  const std::string data = *platform::DocumentsFolder() + kSep + "kovra" + kSep + "im" + kSep;
  for (const std::string& gone : {data + kStatusFileName, data + kSelfCopyFileName, data + kJournalFileName,
                                  data + "update"})
    EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(gone))) << gone;

  // The reports in order: the download's, then the installation's.
  std::string requests;
  EXPECT_TRUE(WizardWindow::WaitUntil(
      [&] {
        requests = testing_support::ReadTestFile(m_log).substr(logBefore);
        return requests.find("s=setup") != std::string::npos;
      },
      kPatience));
  const std::size_t download = requests.find("stat?t=m&c=im&s=download&sc=0&");
  const std::size_t setup = requests.find("stat?t=m&c=im&s=setup&sc=0&");
  EXPECT_NE(download, std::string::npos);
  EXPECT_NE(setup, std::string::npos);
  EXPECT_LT(download, setup);
}

}  // namespace
