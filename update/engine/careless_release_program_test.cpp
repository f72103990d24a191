// The updater program in its own process, its wizard walked page by page, against
// releases made by the release builder and then changed by hand, as a careless release
// engineer or a broken server leaves them: editor marks, blanks and empty lines are
// read as nothing and the update installs; a list that names one file twice, or an
// answer over its bounds, is refused before anything is fetched, with its line in the
// run log and nothing recorded. The same source runs on Linux and under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/environment.h"
#include "platform/file_name_key.h"
#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "testing/folder_tree.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "testing/update_server_handle.h"
#include "testing/wizard_walk.h"
#include "update/engine/result_codes.h"
#include "update/engine/update_config.h"
#include "update/engine/version_list.h"
#include "update/util/install_settings.h"
#include "update/util/string_ids.h"
#include "update/util/update_strings.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::WizardButton;
using testing_support::WizardStep;
constexpr char kSep = platform::kPathSeparator;
const std::string kMark = "\xEF\xBB\xBF";

struct ReleaseSlip {
  const char* name;
  const char* file;                                  // the release file changed by hand
  std::function<std::string(const std::string&)> change;  // its bytes as the release builder wrote them
  bool installs;        // else refused, nothing fetched after it
  bool atCheck;         // refused with the version answer (else with the version list)
  const char* logLine;  // in the run log
  bool onlyWhereCaseIsIgnored = false;
};

std::ostream& operator<<(std::ostream& out, const ReleaseSlip& slip) { return out << slip.name; }

// A line inserted after the first one of a text.
std::string AfterFirstLine(const std::string& text, const std::string& line) {
  const std::size_t end = text.find('\n') + 1;
  return text.substr(0, end) + line + text.substr(end);
}

class CarelessReleaseProgramTest : public testing_support::SandboxTest,
                                   public ::testing::WithParamInterface<ReleaseSlip> {
 protected:
  CarelessReleaseProgramTest() {
    // The logs' Chinese entries must be writable in the program's ANSI code page.
    platform::SetEnv("ZENTU_ANSI_CODEPAGE", "936");
    platform::SetEnv(kServerOverrideVariable, m_server->Address());
  }
  ~CarelessReleaseProgramTest() override {
    platform::UnsetEnv(kServerOverrideVariable);
    platform::UnsetEnv("ZENTU_ANSI_CODEPAGE");
  }
  std::string ReleaseFile(const std::string& name) const { return m_server->ReleaseFolder() + kSep + name; }
  std::string RunLog() const {
    std::string text;
    const std::string data = *platform::DocumentsFolder() + kSep + "kovra" + kSep + "im" + kSep;
    for (const auto& [name, content] : testing_support::ReadFolderTree(data))
      if (name.rfind("update2", 0) == 0) text += content;
    return text;
  }
  std::map<std::string, std::string> Installation() const {
    auto files = testing_support::ReadFolderTree(m_install);
    files.erase("ImConfig/regedit.ini");
    return files;
  }

  const std::unique_ptr<testing_support::UpdateServerHandle> m_server =
      testing_support::UpdateServerHandle::Create(m_sandbox.Folder("server"));
  const std::string m_install = testing_support::InstallProduct({m_sandbox.Folder("Zentu IM") + kSep});
};

TEST_P(CarelessReleaseProgramTest, IsReadAsMeantOrRefusedBeforeAnythingIsFetched) {
  const ReleaseSlip& slip = GetParam();
  if (slip.onlyWhereCaseIsIgnored && !platform::detail::FileNamesIgnoreCase())
    GTEST_SKIP() << "this file system tells these names apart";
  const std::string newProduct = m_server->PutFullRelease(m_install, m_sandbox.Folder("new-product"));
  testing_support::WriteTestFile(ReleaseFile(slip.file), slip.change(ReadTestFile(ReleaseFile(slip.file))));
  const auto before = Installation();

  const std::string newVersion = FormatUpdateString(kStringNewVersion, "3.6 Beta", "3.6.0.1");
  std::vector<WizardStep> steps;
  if (slip.installs) {
    steps = {{newVersion, WizardButton::kNext},
             {FormatUpdateString(kStringDownloaded, "3.6 Beta"), WizardButton::kNext},
             {FormatUpdateString(kStringInstalled, "3.6 Beta"), WizardButton::kNext}};
  } else if (slip.atCheck) {
    steps = {{FormatUpdateString(kStringUpdateFailed, ""), WizardButton::kNext}};
  } else {
    steps = {{newVersion, WizardButton::kNext}, {FormatUpdateString(kStringUpdateFailed, "3.6 Beta"), WizardButton::kNext}};
  }
  ASSERT_TRUE(testing_support::WalkUpdaterWizard(testing_support::ProgramBeside("update"), {"uicheck"}, steps,
                                                 m_sandbox.Root() + kSep + "output.txt"));

  const std::string log = RunLog();
  EXPECT_NE(log.find(slip.logLine), std::string::npos) << log;
  std::string recorded;
  ReadInstallSetting("im", &recorded);
  const auto targets = m_server->RequestTargets();
  const auto reports = m_server->StatusReports();
  if (slip.installs) {
    EXPECT_EQ(recorded, "3.6.0.1");
    auto installed = Installation();
    for (const char* name : {"bin/core.dll", "readme.txt", "skin/blue/colors.ini"})
      EXPECT_EQ(installed[name], ReadTestFile(newProduct + platform::PathToUtf8(platform::PathFromUtf8(name))))
          << name;
    for (const std::string& target : targets) {
      EXPECT_EQ(target.find("/im/update/.dat"), std::string::npos) << target;
      EXPECT_EQ(target.find("%EF%BB%BF"), std::string::npos) << target;
      EXPECT_EQ(target.find(kMark), std::string::npos) << target;
    }
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[1].find("s=setup&sc=0&"), std::string::npos) << reports[1];
    return;
  }
  // Refused: nothing recorded, nothing fetched after the refused file, nothing changed.
  EXPECT_EQ(recorded, "3.5.0.4");
  EXPECT_EQ(Installation(), before);
  for (const std::string& target : targets) {
    EXPECT_EQ(target.find(".dll.dat"), std::string::npos) << target;
    if (slip.atCheck) {
      EXPECT_EQ(target.find(kVersionListName), std::string::npos) << target;
    }
  }
  if (slip.atCheck) {
    EXPECT_TRUE(reports.empty());  // a failed check reports nothing, as before
  } else {
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("s=download&sc=" + std::to_string(kResultServerListUnreadable) + "&"), std::string::npos)
        << reports[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Slips, CarelessReleaseProgramTest,
    ::testing::Values(
        ReleaseSlip{"AMarkBeforeTheVersionAnswer", "version.dat", [](const std::string& t) { return kMark + t; }, true,
                    false, "[info]success to check up"},
        ReleaseSlip{"ABlankAfterTheColon", "version.dat",
                    [](const std::string& t) {
                      std::string answer = t;
                      return answer.replace(answer.find("im:"), 3, "im: ");
                    },
                    true, false, "[info]success to check up"},
        ReleaseSlip{"AMarkBeforeTheVersionList", "allverx.dat", [](const std::string& t) { return kMark + t; }, true,
                    false, "[info]3 files to download."},
        ReleaseSlip{"EmptyLinesInTheVersionList", "allverx.dat",
                    [](const std::string& t) { return AfterFirstLine(t, "\r\n") + "\r\n\n"; }, true, false,
                    "[info]3 files to download."},
        ReleaseSlip{"AMarkBeforeThePostSetupScript", "postsetup.dat",
                    [](const std::string&) { return kMark + "3.6.0.1:rm:${INSTDIR}same.txt\r\n"; }, true, false,
                    "[info]success rm:"},
        ReleaseSlip{"TwoRowsForOneFile", "allverx.dat",
                    [](const std::string& t) { return AfterFirstLine(t, "bin/core.dll:3.6.0.1:1:0\r\n"); }, false,
                    false, "[error]server allverx.dat refused: two rows name one file: \"bin\\core.dll\" and \"bin/core.dll\""},
        ReleaseSlip{"TwoRowsForOneFileInAnotherCase", "allverx.dat",
                    [](const std::string& t) { return t + "BIN\\Core.DLL:3.6.0.1:1:0\r\n"; }, false, false,
                    "[error]server allverx.dat refused: two rows name one file: \"bin\\core.dll\" and \"BIN\\Core.DLL\"",
                    true},
        ReleaseSlip{"AListOverItsRowBound", "allverx.dat",
                    [](const std::string& t) {
                      std::string list = t;
                      for (std::size_t i = 0; i < kVersionListMaxRows; ++i) list += "f\n";
                      return list;
                    },
                    false, false, "[error]server allverx.dat refused: more than 1048576 rows"},
        ReleaseSlip{"AVersionLineOverItsBound", "version.dat",
                    [](const std::string& t) { return "im:3.6.0.1" + std::string(2000, ' ') + "\r\n" + t; }, false, true,
                    "[error]version.dat refused: line 1 is longer than 1024 bytes"},
        ReleaseSlip{"AVersionTextOverItsBound", "version.dat",
                    [](const std::string& t) {
                      std::string answer = t;
                      return answer.replace(answer.find("im:3.6.0.1"), 10, "im:3.6.0.1" + std::string(60, '1'));
                    },
                    false, true, "[error]version.dat refused: the version on line 2 is longer than 63 characters"}),
    [](const ::testing::TestParamInfo<ReleaseSlip>& info) { return std::string(info.param.name); });

}  // namespace
