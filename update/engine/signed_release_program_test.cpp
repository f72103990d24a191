// The updater program in its own process, as the client starts it, against a signed
// release served through a proxy on the path that rewrites the server's answers
// (testing/signed_release_fixtures.h): an installation that pins its publisher
// installs the release as the publisher signed it and refuses every change on the way
// before anything is installed, with one report; one that pins nothing behaves as
// before. The same source runs on Linux and under Wine.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testing/folder_tree.h"
#include "testing/installed_product.h"
#include "testing/signed_release_fixtures.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "testing/trusted_root_for_test.h"
#include "testing/update_server_handle.h"
#include "testing/wizard_walk.h"
#include "update/engine/update_config.h"
#include "update/engine/update_engine.h"
#include "update/util/install_settings.h"
#include "update/util/release_manifest.h"
#include "update/util/string_ids.h"
#include "update/util/update_strings.h"

namespace {

using testing_support::CopyFolderTree;
using testing_support::ReadTestFile;
using testing_support::WizardButton;
using testing_support::WizardStep;
namespace fs = std::filesystem;
constexpr char kSep = platform::kPathSeparator;

std::string Failed(const char* display) { return FormatUpdateString(kStringUpdateFailed, display); }

// The names of the files that differ between two trees (a picture of the bytes of a
// whole installation helps nobody).
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, content] : a)
    if (!b.count(name) || b.at(name) != content) names.push_back(name);
  for (const auto& [name, content] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

class SignedReleaseProgramTest : public testing_support::SandboxTest {
 protected:
  SignedReleaseProgramTest() {
    // The logs' Chinese entries must be writable in the program's ANSI code page.
    platform::SetEnv("ZENTU_ANSI_CODEPAGE", "936");
    platform::SetEnv(kServerOverrideVariable, m_server->Address());
    CopyFolderTree(m_fixtures + kSep + "installed", m_install);
    // The user's proxy is the one on the path.
    platform::RegKey key;
    EXPECT_TRUE(key.Create(platform::RegRoot::CurrentUser, "Software\\ZENTU") && key.SetDword("ProxyType", 3) &&
                key.SetDword("ProxyPort", static_cast<std::uint32_t>(m_proxy->Port())) &&
                key.SetString("ProxyIP", "127.0.0.1") && key.SetString("ProxyUsername", "") &&
                key.SetString("ProxyPassword", ""));
    EXPECT_TRUE(m_root.Installed());
  }
  ~SignedReleaseProgramTest() override {
    platform::UnsetEnv(kServerOverrideVariable);
    platform::UnsetEnv("ZENTU_ANSI_CODEPAGE");
  }

  // The installation pins the publisher that signed the fixtures' releases.
  void PinPublisher() const {
    const std::string digest = ReadTestFile(m_fixtures + kSep + "pki" + kSep + "trusted-signer.sha256").substr(0, 64);
    testing_support::SetUninstallValue(kReleasePublisherSetting, digest);
  }
  void Serve(const std::string& release) const {
    CopyFolderTree(m_fixtures + kSep + release, m_server->ReleaseFolder());
  }
  // What the proxy answers from now on instead of the server.
  void Attack(const std::string& attack) const {
    CopyFolderTree(m_fixtures + kSep + "attacks" + kSep + attack, m_proxy->RewriteFolder());
  }
  // The path is clean again: the proxy forwards everything.
  void EndAttack() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(platform::PathFromUtf8(m_proxy->RewriteFolder()), error))
      fs::remove_all(entry.path(), error);
    ASSERT_FALSE(error) << error.message();
  }
  bool Walk(const std::vector<std::string>& arguments, const std::vector<WizardStep>& steps) const {
    return testing_support::WalkUpdaterWizard(testing_support::ProgramBeside("update"), arguments, steps,
                                              m_sandbox.Root() + kSep + "output.txt");
  }

  std::string DataFolder() const { return *platform::DocumentsFolder() + kSep + "kovra" + kSep + "im" + kSep; }
  // The run logs of every day the test ran on.
  std::string RunLog() const {
    std::string text;
    for (const auto& [name, content] : testing_support::ReadFolderTree(DataFolder()))
      if (name.rfind("update2", 0) == 0) text += content;
    return text;
  }
  std::map<std::string, std::string> Installation() const { return testing_support::ReadFolderTree(m_install); }

  const std::string m_fixtures = testing_support::SignedReleaseFixtures();
  const std::unique_ptr<testing_support::UpdateServerHandle> m_server =
      testing_support::UpdateServerHandle::Create(m_sandbox.Folder("server"));
  const std::unique_ptr<testing_support::RewritingProxy> m_proxy =
      testing_support::RewritingProxy::Create(m_sandbox.Folder("rewrite"));
  testing_support::TrustedRootForTest m_root{m_fixtures + kSep + "pki" + kSep + "trusted-root.pem"};
  const std::string m_install = testing_support::InstallProduct({m_sandbox.Folder("Zentu IM") + kSep});
};

// The steps of a whole update: Next on the found page, Next once downloaded, Finish.
const std::vector<WizardStep> kWholeUpdate = {
    {FormatUpdateString(kStringNewVersion, "3.6 Beta", "3.6.0.1"), WizardButton::kNext},
    {FormatUpdateString(kStringDownloaded, "3.6 Beta"), WizardButton::kNext},
    {FormatUpdateString(kStringInstalled, "3.6 Beta"), WizardButton::kNext},
};

TEST_F(SignedReleaseProgramTest, AnUntamperedSignedReleaseInstallsAsBefore) {
  PinPublisher();
  Serve("current");
  ASSERT_TRUE(Walk({"uicheck"}, kWholeUpdate));

  auto expected = testing_support::ReadFolderTree(m_fixtures + kSep + "new");
  expected["allverx.dat"] = ReadTestFile(m_fixtures + kSep + "current" + kSep + "allverx.dat");
  expected["uninst.exe"] = "uninstaller";
  auto installed = Installation();
  installed.erase("ImConfig/regedit.ini");
  EXPECT_EQ(Differences(installed, expected), std::vector<std::string>());
  const auto reports = m_server->StatusReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("s=download&sc=0&"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find("s=setup&sc=0&"), std::string::npos) << reports[1];
  const std::string log = RunLog();
  EXPECT_NE(log.find("[info]release manifest verified: product 3.6.0.1, updater 1.0.0.1, 5 files, signed by "),
            std::string::npos) << log;
  EXPECT_NE(log.find("[info]release checked before installation: 3 archives and the version list match"),
            std::string::npos) << log;
}

TEST_F(SignedReleaseProgramTest, AnInstallationThatPinsNothingInstallsAnUnsignedReleaseAsBefore) {
  Serve("unsigned");
  ASSERT_TRUE(Walk({"uicheck"}, kWholeUpdate));

  auto installed = Installation();
  EXPECT_EQ(installed["bin/core.dll"], ReadTestFile(m_fixtures + kSep + "new" + kSep + "bin" + kSep + "core.dll"));
  EXPECT_EQ(installed["skin/blue/colors.ini"], "[blue]");
  const auto reports = m_server->StatusReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("s=setup&sc=0&"), std::string::npos) << reports[1];
  EXPECT_FALSE(m_server->Requested(kReleaseManifestName));
  EXPECT_EQ(RunLog().find("release manifest"), std::string::npos);
}

TEST_F(SignedReleaseProgramTest, ASavedDownloadChangedBeforeItsInstallationIsRefused) {
  PinPublisher();
  Serve("current");
  // Downloaded, then the wizard cancelled: the download waits in the update folder.
  ASSERT_TRUE(Walk({"uicheck"}, {kWholeUpdate[0], {kWholeUpdate[1].status, WizardButton::kCancel}}));
  ASSERT_TRUE(fs::exists(platform::PathFromUtf8(DataFolder() + kStatusFileName)));
  // The product as it is; its settings record the waiting download and, once the
  // failed installation is closed, that nothing waits any more.
  auto before = Installation();
  before.erase("ImConfig/regedit.ini");
  // Someone who can write the user's folder swaps an archive before the next run.
  const std::string archive = DataFolder() + "update" + kSep + "bin" + kSep + "core.dll.dat";
  testing_support::WriteTestFile(
      archive, ReadTestFile(m_fixtures + kSep + "attacks" + kSep + "swapped" + kSep + "im" + kSep + "update" + kSep +
                            "bin" + kSep + "core.dll.dat"));

  ASSERT_TRUE(Walk({"update"}, {{Failed("3.6 Beta"), WizardButton::kCancel}}));
  auto after = Installation();
  after.erase("ImConfig/regedit.ini");
  EXPECT_EQ(Differences(after, before), std::vector<std::string>());
  std::string version;
  ReadInstallSetting("im", &version);
  EXPECT_EQ(version, "3.5.0.4");
  const auto reports = m_server->StatusReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("s=download&sc=0&"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find("s=setup&sc=" + std::to_string(kResultExtractionFailed) + "&"), std::string::npos)
      << reports[1];
  const std::string log = RunLog();
  EXPECT_NE(log.find("[error]bin\\core.dll.dat refused: its SHA-256 is not the release manifest's"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("[info]sucess to decompress"), std::string::npos) << log;
}

// What was refused on the way is not kept to be continued: once the path is clean, the
// next run fetches the archive whole and installs the release.
TEST_F(SignedReleaseProgramTest, AnArchiveRefusedOnTheWayIsFetchedWholeByTheNextRun) {
  PinPublisher();
  Serve("current");
  Attack("swapped");
  ASSERT_TRUE(Walk({"uicheck"}, {kWholeUpdate[0], {Failed("3.6 Beta"), WizardButton::kNext}}));
  EXPECT_EQ(Installation()["bin/core.dll"],
            ReadTestFile(m_fixtures + kSep + "installed" + kSep + "bin" + kSep + "core.dll"));

  EndAttack();
  ASSERT_TRUE(Walk({"uicheck"}, kWholeUpdate)) << RunLog();
  EXPECT_EQ(Installation()["bin/core.dll"],
            ReadTestFile(m_fixtures + kSep + "new" + kSep + "bin" + kSep + "core.dll"));
  const auto reports = m_server->StatusReports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_NE(reports[2].find("s=setup&sc=0&"), std::string::npos) << reports[2];
}

// The one-off migration of the local version list: a pinned installation takes only
// the list of the release its publisher signed.
TEST_F(SignedReleaseProgramTest, APinnedMigrationTakesOnlyTheSignedVersionList) {
  PinPublisher();
  Serve("current");
  const auto migrate = [this] {
    std::string marker;
    EXPECT_EQ(platform::RunProgramAndWait(testing_support::ProgramBeside("update"), {"since26beta3"},
                                          m_sandbox.Root() + kSep + "output.txt", testing_support::kProgramTimeLimit),
              0);
    ReadInstallSetting("since26beta3", &marker);
    return marker;
  };
  const std::string installed = Installation()["allverx.dat"];
  // A list that calls every file current would keep the old files for good.
  testing_support::WriteTestFile(
      m_proxy->RewriteFolder() + kSep + "im" + kSep + "update" + kSep + "allverx.dat",
      "bin\\core.dll:3.6.0.1:1:0\r\nreadme.txt:3.6.0.1:1:0\r\nsame.txt:3.5.0.4:1:0\r\n");
  EXPECT_EQ(migrate(), "");
  EXPECT_EQ(Installation()["allverx.dat"], installed);
  EXPECT_NE(RunLog().find("[error]allverx.dat refused: "), std::string::npos) << RunLog();

  EndAttack();
  EXPECT_EQ(migrate(), "updated");
  EXPECT_EQ(Installation()["allverx.dat"], ReadTestFile(m_fixtures + kSep + "current" + kSep + "allverx.dat"));
}

struct AttackCase {
  const char* name;
  const char* served;    // the release on the server
  const char* attack;    // what the proxy answers instead, "" for nothing
  bool refusedAtCheck;   // else once the archive arrived
  const char* display;   // the display version the failure page names
  std::string report;    // in the one report
  const char* logLine;   // why, in the run log
};

std::ostream& operator<<(std::ostream& out, const AttackCase& c) { return out << c.name; }

class SignedReleaseAttackTest : public SignedReleaseProgramTest, public ::testing::WithParamInterface<AttackCase> {};

TEST_P(SignedReleaseAttackTest, IsRefusedBeforeAnythingIsInstalled) {
  const AttackCase& c = GetParam();
  PinPublisher();
  Serve(c.served);
  if (*c.attack) Attack(c.attack);
  const auto before = Installation();
  std::vector<WizardStep> steps;
  if (!c.refusedAtCheck) steps.push_back(kWholeUpdate[0]);
  steps.push_back({Failed(c.display), WizardButton::kNext});
  ASSERT_TRUE(Walk({"uicheck"}, steps));

  EXPECT_EQ(Differences(Installation(), before), std::vector<std::string>());
  EXPECT_FALSE(fs::exists(platform::PathFromUtf8(DataFolder() + kStatusFileName)));
  const auto reports = m_server->StatusReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
  const std::string log = RunLog();
  EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
  EXPECT_EQ(log.find("[info]begin setup"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, SignedReleaseAttackTest,
    ::testing::Values(
        AttackCase{"ASwappedArchive", "current", "swapped", false, "3.6 Beta",
                   "c=im&s=download&sc=" + std::to_string(kResultArchiveNotDownloaded) + "&",
                   "[error]bin\\core.dll.dat refused: its SHA-256 is not the release manifest's"},
        AttackCase{"AManifestSignedByAnotherKey", "current", "other-key", true, "3.6 Beta",
                   "c=im&s=download&sc=" + std::to_string(kResultServerListNotFetched) + "&scd=release.manifest&",
                   "[error]release manifest refused: its signature: signed by another publisher"},
        AttackCase{"AnOlderReleaseReplayedWithItsArchives", "current", "older", true, "3.5 Old",
                   "c=im&s=download&sc=" + std::to_string(kResultServerListNotFetched) + "&scd=release.manifest&",
                   "[error]release manifest refused: its product 3.5.0.3 is older than the installed 3.5.0.4"},
        AttackCase{"AnExpiredManifest", "current", "expired", true, "3.6 Beta",
                   "c=im&s=download&sc=" + std::to_string(kResultServerListNotFetched) + "&scd=release.manifest&",
                   "[error]release manifest refused: it expired at 2020-01-02T00:00:00Z"},
        AttackCase{"AManifestWhoseVersionsDifferFromTheVersionAnswer", "current", "differing", true, "3.6 Beta",
                   "c=im&s=download&sc=" + std::to_string(kResultServerListNotFetched) + "&scd=release.manifest&",
                   "[error]release manifest refused: it names product 3.5.0.3 and updater 1.0.0.1, the version "
                   "answer product 3.6.0.1"},
        AttackCase{"AnUnsignedServer", "unsigned", "", true, "3.6 Beta",
                   "c=im&s=download&sc=" + std::to_string(kResultServerListNotFetched) + "&scd=release.manifest&",
                   "[error]release manifest refused: release.manifest not fetched"}),
    [](const ::testing::TestParamInfo<AttackCase>& info) { return std::string(info.param.name); });

}  // namespace
