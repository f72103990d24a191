// The real program in its own process, its wizard in the console driven by the
// scripted button presses, against the in-process reference server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/text.h"
#include "testing/folder_tree.h"
#include "testing/test_programs.h"
#include "testing/update_server_fixture.h"
#include "update/engine/update_status_codec.h"
#include "update/util/install_settings.h"
#include "update/util/update_strings.h"

namespace {

constexpr char kSep = platform::kPathSeparator;

class WizardProgramTest : public testing_support::UpdateServerTest {
 protected:
  // The script variable is set in the test process itself, so the child inherits it. Removing it
  // here keeps a script from reaching programs started by later tests in this process.
  ~WizardProgramTest() override { platform::UnsetEnv("ZENTU_WIZARD_BUTTONS"); }

  // Runs the program; its exit code and what it printed, line by line.
  int Run(const std::vector<std::string>& args, const std::string& buttons, std::vector<std::string>& lines) {
    platform::SetEnv("ZENTU_WIZARD_BUTTONS", buttons);
    const std::string output = m_sandbox.Root() + kSep + "output.txt";
    const auto code = platform::RunProgramAndWait(testing_support::ProgramBeside("update"), args, output,
                                                  testing_support::kProgramTimeLimit);
    const std::string text = testing_support::ReadTestFile(output);
    lines.clear();
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
    }
    return code.value_or(-1);
  }

  std::string UpdateFolder() const { return *platform::DocumentsFolder() + kSep + "kovra" + kSep + "im" + kSep + "update" + kSep; }
  std::string DataFolder() const { return *platform::DocumentsFolder() + kSep + "kovra" + kSep + "im" + kSep; }

  // The lines that carry a wizard text, without their prefixes.
  static std::vector<std::string> WizardTexts(const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
      // rfind with position 0 matches only at the start of the line. Other wizard lines, such as
      // "wizard: press Next" or "wizard: link label: ", are dropped, so tests look for those in
      // the raw lines.
      for (const char* prefix : {"wizard: header: ", "wizard: status: ", "wizard: description: "})
        if (line.rfind(prefix, 0) == 0) texts.push_back(line.substr(std::string(prefix).size()));
    }
    return texts;
  }

  static std::string Setting(const char* name) {
    std::string value;
    ReadInstallSetting(name, &value);
    return value;
  }
  bool Exists(const std::string& path) const { return std::filesystem::exists(platform::PathFromUtf8(path)); }

  // The console gives a text one line, so an expected text with breaks has to be flattened the
  // same way before comparing: "a\nb" becomes "a b".
  static std::string OneLine(std::string text) {
    for (char& c : text)
      if (c == '\n') c = ' ';
    return text;
  }
};

TEST_F(WizardProgramTest, UicheckWalksCheckAndDownloadByTheButtons) {
  PutNewerRelease();
  std::vector<std::string> lines;
  ASSERT_EQ(Run({"uicheck"}, "next,cancel", lines), 0);

  const std::string display = "3.6 Beta";
  EXPECT_EQ(WizardTexts(lines),
            (std::vector<std::string>{
                std::string(LoadUpdateString(kStringCheckTitle)) + " | " + LoadUpdateString(kStringCheckStep),
                LoadUpdateString(kStringChecking),
                FormatUpdateString(kStringNewVersion, display.c_str(), "3.6.0.1"),
                OneLine(LoadUpdateString(kStringDownloadPrompt)),
                std::string(LoadUpdateString(kStringDownloadTitle)) + " | " + LoadUpdateString(kStringDownloadStep),
                LoadUpdateString(kStringDownloading),
                FormatUpdateString(kStringDownloadProgress, 3, 1, 33),
                FormatUpdateString(kStringDownloadProgress, 3, 2, 66),
                FormatUpdateString(kStringDownloadProgress, 3, 3, 100),
                FormatUpdateString(kStringDownloaded, display.c_str()),
                OneLine(LoadUpdateString(kStringInstallPrompt)),
            }));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "wizard: press Next"), lines.end());
  EXPECT_EQ(lines.back(), "wizard: closed");

  EXPECT_EQ(testing_support::ReadTestFile(UpdateFolder() + "bin" + kSep + "core.dll.dat"), kNewCore);
  EXPECT_EQ(testing_support::ReadTestFile(UpdateFolder() + "bin" + kSep + "ui.dll.dat"), "ui");
  EXPECT_EQ(testing_support::ReadTestFile(UpdateFolder() + "readme.txt.dat"), "r");

  std::vector<std::string> paths;
  for (const auto& request : m_server.Requests()) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/im/update/version.dat", "/im/update/allverx.dat",
                                             "/im/update/bin\\core.dll.dat", "/im/update/bin\\ui.dll.dat",
                                             "/im/update/readme.txt.dat", "/im/update/stat"}));
  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_NE(m_server.StatusReports()[0].find("/im/update/stat?t=m&c=im&s=download&sc=0&"), std::string::npos);
  const std::string statusLog = testing_support::ReadTestFile(DataFolder() + "updateSta.log");
  EXPECT_NE(statusLog.find("--ZENTU_UPDATE_STATUS_DOWNLOAD--ZENTU_UPDATE_CLIENT--0\r\n"), std::string::npos);
}

TEST_F(WizardProgramTest, UicheckInstallsTheNewProductThroughTheWizard) {
  const std::string newProduct = PutFullRelease();
  const std::map<std::string, std::string> expected = ExpectedInstallation(newProduct);
  std::vector<std::string> lines;
  // Next on the found page, Next on the downloaded page, Finish at the end.
  ASSERT_EQ(Run({"uicheck"}, "next,next,next", lines), 0);
  EXPECT_EQ(lines.back(), "wizard: closed");

  // The settings are left out of this comparison and checked one by one afterwards.
  EXPECT_EQ(InstalledWithoutSettings(), expected);
  EXPECT_EQ(Setting("im"), "3.6.0.1");
  EXPECT_EQ(Setting("selfUpdate"), "1.0.0.1");
  EXPECT_EQ(Setting("DisplayVersion"), "3.6 Beta");
  EXPECT_EQ(Setting("DisplayName"), "Zentu 3.6 Beta");
  EXPECT_EQ(Setting("IMUPDATE"), "0");
  // A completed installation must leave none of its working files behind. The status file matters
  // most: it is what a later update run picks up after a cancelled wizard.
  for (const std::string& gone : {DataFolder() + kStatusFileName, DataFolder() + kSelfCopyFileName,
                                  DataFolder() + kJournalFileName, UpdateFolder()})
    EXPECT_FALSE(Exists(gone)) << gone;
  const std::vector<std::string> reports = m_server.StatusReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("stat?t=m&c=im&s=download&sc=0&"), std::string::npos);
  EXPECT_NE(reports[1].find("stat?t=m&c=im&s=setup&sc=0&"), std::string::npos);
}

TEST_F(WizardProgramTest, CancelAfterTheDownloadKeepsItAndTheNextUpdateRunInstallsIt) {
  const std::string newProduct = PutFullRelease();
  const std::map<std::string, std::string> expected = ExpectedInstallation(newProduct);
  // Taken before the first run, so that the check after cancelling can prove that the download
  // alone changed no installed file.
  const std::map<std::string, std::string> before = InstalledWithoutSettings();
  std::vector<std::string> lines;
  ASSERT_EQ(Run({"uicheck"}, "next,cancel", lines), 0);

  EXPECT_EQ(InstalledWithoutSettings(), before);
  // The setting reads 1 while a finished download waits to be installed, and 0 again once the
  // second run has installed it.
  EXPECT_EQ(Setting("IMUPDATE"), "1");
  const std::string saved = testing_support::ReadTestFile(DataFolder() + kStatusFileName);
  // The automatic flag 0, then the product version as the framework's archive writes it.
  const std::string version = std::string("\x00\x00\x00\x00\xFF\xFE\xFF\x07", 8) +
                              std::string("3\0.\0" "6\0.\0" "0\0.\0" "1\0", 14);
  // The expected bytes need explicit lengths because they contain zeros, which would end a C
  // string early: 8 bytes, then 7 characters of two bytes each, 14. The literal is split before
  // each digit because "\0" followed by "6" would be read as one octal escape.
  EXPECT_EQ(saved.substr(0, version.size()), version);
  const auto status = CUpdateStatusCodec::Decode(saved);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->serverVersion, "3.6.0.1");
  EXPECT_EQ(status->displayVersion, "3.6 Beta");
  EXPECT_EQ(status->rows.size(), 3u);
  // Equal to the number of rows, so nothing is left to fetch and the second run can go straight to
  // installing.
  EXPECT_EQ(status->downloadedCount, 3);

  // The server keeps the requests of both runs in one list; this count marks where the second
  // run's begin.
  const std::size_t requestsBefore = m_server.Requests().size();
  // The button script is empty: this run installs the kept download without a press.
  ASSERT_EQ(Run({"update"}, "", lines), 0);
  EXPECT_EQ(InstalledWithoutSettings(), expected);
  EXPECT_EQ(Setting("im"), "3.6.0.1");
  EXPECT_EQ(Setting("IMUPDATE"), "0");
  EXPECT_FALSE(Exists(DataFolder() + kStatusFileName));
  // Nothing of the download again: the answer, the script and the report.
  std::vector<std::string> paths;
  const auto requests = m_server.Requests();
  for (std::size_t i = requestsBefore; i < requests.size(); ++i) paths.push_back(requests[i].path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/im/update/version.dat", "/im/update/postsetup.dat", "/im/update/stat"}));
}

TEST_F(WizardProgramTest, ABackgroundCheckDownloadsSilentlyAndShowsTheWizardWhenTheFilesAreReady) {
  PutNewerRelease();
  std::vector<std::string> lines;
  ASSERT_EQ(Run({"check"}, "", lines), 0);
  ASSERT_FALSE(lines.empty());
  // The first thing printed is the window appearing with notice 7's texts.
  EXPECT_EQ(lines[0], "wizard: shown");
  EXPECT_EQ(WizardTexts(lines),
            (std::vector<std::string>{
                std::string(LoadUpdateString(kStringDownloadTitle)) + " | " + LoadUpdateString(kStringDownloadStep),
                FormatUpdateString(kStringDownloaded, "3.6 Beta"), OneLine(LoadUpdateString(kStringInstallPrompt))}));
  EXPECT_EQ(testing_support::ReadTestFile(UpdateFolder() + "readme.txt.dat"), "r");
  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_NE(m_server.StatusReports()[0].find("stat?t=a&c=im&s=download&sc=0&"), std::string::npos);
}

TEST_F(WizardProgramTest, ABackgroundCheckThatFindsNothingNewerEndsQuietly) {
  PutRelease("version.dat", "im:3.5.0.4\r\n");
  std::vector<std::string> lines;
  EXPECT_EQ(Run({"check"}, "", lines), 0);
  EXPECT_EQ(lines, std::vector<std::string>{});
  ASSERT_EQ(m_server.Requests().size(), 1u);
  EXPECT_EQ(m_server.Requests()[0].path, "/im/update/version.dat");
}

TEST_F(WizardProgramTest, AFailedDownloadShowsTheFailurePageWithTheLink) {
  PutNewerRelease();
  m_server.FailWithStatus("ui.dll.dat", 404);
  std::vector<std::string> lines;
  ASSERT_EQ(Run({"uicheck"}, "next,next", lines), 0);
  const std::vector<std::string> texts = WizardTexts(lines);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.back(), FormatUpdateString(kStringUpdateFailed, "3.6 Beta"));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::string("wizard: link label: ") + LoadUpdateString(kStringWebSiteLabel)),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("wizard: Next: ") + LoadUpdateString(kStringFinish)),
            lines.end());
  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_NE(m_server.StatusReports()[0].find("&sc=" + std::to_string(kResultArchiveNotDownloaded) + "&"),
            std::string::npos);
  EXPECT_EQ(lines.back(), "wizard: closed");
}

TEST_F(WizardProgramTest, AWorkerStillBusyAtTheEndDoesNotOutliveTheProcessObjects) {
  // The download fails, the background run's dialog closes, and the report hangs for
  // longer than the 10 s the end waits for the worker.
  PutNewerRelease();
  m_server.FailWithStatus("ui.dll.dat", 404);
  // Has to be longer than the 10 s limit: with a shorter delay the worker would end in time and
  // the expected error line would never be logged.
  m_server.DelayAnswer("stat", std::chrono::seconds(12));
  std::vector<std::string> lines;
  // Giving up on the worker must not change the exit code, and a failed background download prints
  // nothing.
  EXPECT_EQ(Run({"check"}, "", lines), 0);
  EXPECT_EQ(lines, std::vector<std::string>{});
  const std::string log = testing_support::ReadTestFile(DataFolder() + "update" +
                                                        platform::FormatLocalTime(platform::NowSeconds(), "%Y%m%d") + ".log");
  EXPECT_NE(log.find(" [error]worker thread did not end within 10000 ms.\r\n"), std::string::npos);
}

}  // namespace
