// The self-update across three real processes: the program `update` of this build,
// installed as the updater "RUDU.exe" in an installation folder with a blank in its
// path, the user's Documents folder with a blank in its path too, against a server that
// offers a newer updater. The old updater hands over to its copy ("rudu.tmp" in the
// data folder), the copy to the new updater, each waiting for its starter through the
// inherited process handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/trust.h"
#include "testing/folder_tree.h"
#include "testing/host_link.h"
#include "testing/installed_product.h"
#include "testing/self_update_server.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "testing/trusted_root_for_test.h"
#include "update/engine/result_codes.h"
#include "update/util/file_helpers.h"
#include "update/util/install_settings.h"
#include "update/util/release_manifest.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::UpdaterSignature;
constexpr char kSep = platform::kPathSeparator;

struct SelfUpdateCase {
  const char* name;
  const char* startMode;      // how the client starts the old updater
  UpdaterSignature signature;  // of the new updater in RUDU.exe.dat
  const char* copyMode;        // what the old updater gives its copy
  const char* newMode;         // what the copy gives the new updater; null: not started
  bool pinned = false;         // the installation pins the trusted signer as its publisher
};

std::ostream& operator<<(std::ostream& out, const SelfUpdateCase& c) { return out << c.name; }

constexpr auto kPatience = std::chrono::seconds(120);

// The processes that run this program file: this test's own, whatever else runs
// under the same name.
std::vector<std::uint32_t> ProcessesOf(const std::string& program) {
  std::vector<std::uint32_t> found;
  const std::string name = platform::PathToUtf8(platform::PathFromUtf8(program).filename());
  for (const std::uint32_t id : platform::FindProcessesByName(name, platform::NameMatch::Exact)) {
    std::error_code error;  // a program file no longer there is not this one
    if (std::filesystem::equivalent(platform::PathFromUtf8(platform::ProgramPathOf(id)), platform::PathFromUtf8(program),
                                    error))
      found.push_back(id);
  }
  return found;
}

// Waits until every process that runs this program file has ended; false when one
// still runs after the time allowed, which is then ended.
bool WaitForProcessesOf(const std::string& program) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool ended = true;
  for (const std::uint32_t id : ProcessesOf(program)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (platform::WaitForProcessExit(id, std::max(left, std::chrono::milliseconds(0)))) continue;
    ended = false;
    platform::TerminateProcessById(id);
  }
  return ended;
}

// The text after the first line of the log that holds the marker, up to its line end;
// empty when there is none.
std::string LineAfter(const std::string& log, const std::string& marker) {
  const std::size_t at = log.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t start = at + marker.size();
  return log.substr(start, log.find("\r\n", start) - start);
}

// "tsync=<number>" with the number taken out, so that lines compare whole.
std::string WithoutHandleNumber(std::string line) {
  const std::size_t at = line.find("tsync=");
  if (at == std::string::npos) return line;
  std::size_t end = at + 6;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  return line.replace(at + 6, end - at - 6, "N");
}

class SelfUpdateProgramTest : public testing_support::SandboxTest,
                              public ::testing::WithParamInterface<SelfUpdateCase> {
 protected:
  SelfUpdateProgramTest() {
    // The logs' Chinese entries must be writable in the children's ANSI code page.
    platform::SetEnv("ZENTU_ANSI_CODEPAGE", "936");
    platform::SetEnv("ZENTU_WIZARD_BUTTONS", "");
    platform::SetEnv("ZENTU_UPDATE_SERVER", m_server->Address());
  }
  ~SelfUpdateProgramTest() override {
    for (const char* name : {"ZENTU_ANSI_CODEPAGE", "ZENTU_WIZARD_BUTTONS", "ZENTU_UPDATE_SERVER"})
      platform::UnsetEnv(name);
  }

  // The run logs of every day the test ran on, in order.
  std::string RunLog() const {
    std::vector<std::string> logs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::PathFromUtf8(m_data), error)) {
      const std::string name = platform::PathToUtf8(entry.path().filename());
      if (name.rfind("update2", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log")
        logs.push_back(platform::PathToUtf8(entry.path()));
    }
    std::sort(logs.begin(), logs.end());
    std::string text;
    for (const std::string& log : logs) text += ReadTestFile(log);
    return text;
  }
  // The status log's entry in the code page the updater writes it in.
  bool StatusLogHas(const std::string& utf8Entry) const {
    const auto encoded = platform::text::ToCodePage(platform::text::SystemAnsiCodePage(), utf8Entry);
    return encoded && ReadTestFile(m_data + "updateSta.log").find(*encoded) != std::string::npos;
  }
  std::string InstalledSetting(const char* name) const {
    std::string value;
    ReadInstallSetting(name, &value);
    return value;
  }

  // Short enough for the uninstall string's 128-byte read under Wine's temporary folder.
  const std::string m_install = m_sandbox.Folder("Zentu IM") + kSep;
  const std::string m_data = m_sandbox.UseDocumentsFolder("My Documents") + kSep + "kovra" + kSep + "im" + kSep;
  const std::unique_ptr<testing_support::SelfUpdateServer> m_server =
      testing_support::MakeSelfUpdateServer(m_sandbox.Folder("server"));
};

TEST_P(SelfUpdateProgramTest, HandsOverAcrossThreeProcesses) {
  const SelfUpdateCase& c = GetParam();
  testing_support::InstallProduct({m_install, "3.5.0.4", "1.0.0.1"});
  const std::string updater = m_install + "RUDU.exe";
  std::filesystem::copy_file(platform::PathFromUtf8(testing_support::ProgramBeside("update")),
                             platform::PathFromUtf8(updater));
  const std::string oldUpdater = ReadTestFile(updater);
  // A copy left by a self-update cut off earlier is replaced.
  testing_support::WriteTestFile(m_data + "rudu.tmp", "stale copy");
  testing_support::TrustedRootForTest root(testing_support::TrustFixture("trusted-root.pem"));
  ASSERT_TRUE(root.Installed());
  ASSERT_TRUE(m_server->Serve("3.5.0.4", "1.0.0.2", c.signature));
  if (c.pinned)
    testing_support::SetUninstallValue(kReleasePublisherSetting,
                                       ReadTestFile(testing_support::TrustFixture("trusted-signer.sha256")).substr(0, 64));

  const std::string options = "ppw=4242 um=tester7 uph=" + m_server->Address();
  const auto exitCode = platform::RunProgramAndWait(
      updater, {c.startMode, "ppw=4242", "um=tester7", "uph=" + m_server->Address()},
      m_sandbox.Root() + kSep + "output.txt", testing_support::kProgramTimeLimit);
  ASSERT_EQ(exitCode, 0);
  // The copy was started before the old updater ended, the new updater before the copy
  // ended: waiting for them in this order misses none.
  ASSERT_TRUE(WaitForProcessesOf(m_data + "rudu.tmp"));
  if (c.newMode && std::string(c.newMode) == "uicheck") {
    for (const std::uint32_t id : ProcessesOf(updater)) m_server->EndWizardOf(id);
  }
  ASSERT_TRUE(WaitForProcessesOf(updater));

  // All three wrote here (Linux): a sanitizer's finding in any of them shows.
  const std::string output = ReadTestFile(m_sandbox.Root() + kSep + "output.txt");
  EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
  EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;

  const std::string log = RunLog();
  const std::string copyStart = "[info]started the updater's copy: ";
  EXPECT_EQ(WithoutHandleNumber(LineAfter(log, copyStart)),
            "\"" + m_data + "rudu.tmp\" " + c.copyMode + " tsync=N " + options);
  EXPECT_EQ(ReadTestFile(m_data + "rudu.tmp"), oldUpdater);

  // Who asked for the version answer: the old updater, the copy, and the new updater
  // (with its own version), each with the um option that it was handed.
  // Old updater: version, archive, download report; copy: version, setup report; new
  // updater: version.
  // Pinned, each of the three also fetches the manifest and its signature.
  const std::vector<std::string> targets = m_server->RequestTargets((c.newMode ? 6 : 5) + (c.pinned ? 6 : 0));
  std::vector<std::string> versionRequests;
  for (const std::string& target : targets)
    if (target.find("version.dat?") != std::string::npos) versionRequests.push_back(target);
  const auto automaticOf = [](const char* mode) { return std::string(mode) == "check" || std::string(mode) == "selfsetup"; };
  std::vector<std::string> expected = {
      std::string(automaticOf(c.startMode) ? "t=a" : "t=m") + "&v=3.5.0.4&uv=1.0.0.1&",
      std::string(automaticOf(c.copyMode) ? "t=a" : "t=m") + "&v=3.5.0.4&uv=1.0.0.1&"};
  if (c.newMode) expected.push_back(std::string(automaticOf(c.newMode) ? "t=a" : "t=m") + "&v=3.5.0.4&uv=1.0.0.2&");
  ASSERT_EQ(versionRequests.size(), expected.size()) << log;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(versionRequests[i].find("version.dat?" + expected[i]), std::string::npos) << versionRequests[i];
    EXPECT_NE(versionRequests[i].find("&um=tester7&"), std::string::npos) << versionRequests[i];
  }

  const std::string setupReport =
      c.newMode ? "s=setup&sc=0&" : "s=setup&sc=" + std::to_string(kResultUpdaterNotInstalled) + "&";
  std::vector<std::string> reports;
  for (const std::string& target : targets)
    if (target.find("/stat?") != std::string::npos && target.find("c=up&") != std::string::npos) reports.push_back(target);
  ASSERT_EQ(reports.size(), 2u) << log;
  EXPECT_NE(reports[0].find("c=up&s=download&sc=0&"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find("c=up&" + setupReport), std::string::npos) << reports[1];
  EXPECT_FALSE(PathExists(m_install + "rudu.new"));

  if (c.newMode) {
    EXPECT_EQ(WithoutHandleNumber(LineAfter(log, "[info]started the new updater: ")),
              "\"" + updater + "\" " + c.newMode + " tsync=N " + options);
    // Each process ran after its starter: the copy's work follows the old updater's
    // hand-over, the new updater's check follows the copy's.
    const std::size_t handedToCopy = log.find(copyStart);
    const std::size_t installed = log.find("[info]success to update self!");
    const std::size_t handedToNew = log.find("[info]started the new updater: ");
    EXPECT_LT(handedToCopy, installed);
    EXPECT_LT(handedToNew, log.rfind("[info]begin check up version..."));
    EXPECT_EQ(InstalledSetting("selfUpdate"), "1.0.0.2");
    EXPECT_TRUE(platform::CheckFileTrust(updater).trusted);
    EXPECT_TRUE(StatusLogHas("[自身安装成功]--ZENTU_UPDATE_STATUS_SETUP--ZENTU_UPDATE_SELF--"));
    if (c.pinned) {
      // The old updater before it fetched the new one, the copy before it installed it,
      // and the new one: each verified the release itself.
      int verified = 0;
      const std::string line = "[info]release manifest verified: product 3.5.0.4, updater 1.0.0.2, ";
      for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++verified;
      EXPECT_EQ(verified, 3) << log;
    }
  } else {
    // Refused before it took the installed updater's place: nothing changed, nothing ran.
    EXPECT_EQ(LineAfter(log, "[info]started the new updater: "), "");
    EXPECT_NE(log.find("[error]the new updater is not trusted, not installed: "), std::string::npos);
    EXPECT_EQ(InstalledSetting("selfUpdate"), "1.0.0.1");
    EXPECT_TRUE(ReadTestFile(updater) == oldUpdater);
    EXPECT_TRUE(StatusLogHas("[自身安装失败]--ZENTU_UPDATE_STATUS_SETUP--ZENTU_UPDATE_SELF--"));
  }
  EXPECT_TRUE(StatusLogHas("[自身下载成功]--ZENTU_UPDATE_STATUS_DOWNLOAD--ZENTU_UPDATE_SELF--"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SelfUpdateProgramTest,
    ::testing::Values(
        SelfUpdateCase{"CheckGoesOnWithoutWindow", "check", UpdaterSignature::kTrusted, "selfsetup", "check"},
        SelfUpdateCase{"UicheckGoesOnWithWindow", "uicheck", UpdaterSignature::kTrusted, "uiselfsetup", "uicheck"},
        SelfUpdateCase{"UpdateOfAnUpToDateProductGoesOnWithoutWindow", "update", UpdaterSignature::kTrusted, "selfsetup",
                       "check"},
        SelfUpdateCase{"AnUnsignedUpdaterIsNotStarted", "check", UpdaterSignature::kUnsigned, "selfsetup", nullptr},
        SelfUpdateCase{"AnUpdaterFromAnUntrustedRootIsNotStarted", "uicheck", UpdaterSignature::kUntrustedRoot,
                       "uiselfsetup", nullptr},
        SelfUpdateCase{"APinnedInstallationVerifiesTheReleaseInEachProcess", "check", UpdaterSignature::kTrusted,
                       "selfsetup", "check", true}),
    [](const ::testing::TestParamInfo<SelfUpdateCase>& info) { return std::string(info.param.name); });

// Links planted where the self-update writes: the copy of the running updater in the
// data folder, and the staging folder in the installation folder. Nothing is written
// through either; the copy's link is refused with its line (no copy, result 202), the
// staging folder's link goes itself, and the new updater is unpacked into a folder of
// its own.
struct SelfUpdateLinkCase {
  const char* name;
  bool inInstallFolder;  // else the data folder
  const char* link;
  bool toFolder;
  bool installed;     // the new updater is in place afterwards
  const char* line;   // the run log holds it, after the link's path
};

std::ostream& operator<<(std::ostream& out, const SelfUpdateLinkCase& c) { return out << c.name; }

class SelfUpdateLinkProgramTest : public testing_support::SandboxTest,
                                  public ::testing::WithParamInterface<SelfUpdateLinkCase> {
 protected:
  SelfUpdateLinkProgramTest() {
    platform::SetEnv("ZENTU_ANSI_CODEPAGE", "936");
    platform::SetEnv("ZENTU_WIZARD_BUTTONS", "");
    platform::SetEnv("ZENTU_UPDATE_SERVER", m_server->Address());
  }
  ~SelfUpdateLinkProgramTest() override {
    for (const char* name : {"ZENTU_ANSI_CODEPAGE", "ZENTU_WIZARD_BUTTONS", "ZENTU_UPDATE_SERVER"})
      platform::UnsetEnv(name);
  }
  const std::string m_install = m_sandbox.Folder("Zentu IM") + kSep;
  const std::string m_data = m_sandbox.UseDocumentsFolder("My Documents") + kSep + "kovra" + kSep + "im" + kSep;
  const std::string m_outside = m_sandbox.Folder("outside") + kSep;
  const std::unique_ptr<testing_support::SelfUpdateServer> m_server =
      testing_support::MakeSelfUpdateServer(m_sandbox.Folder("server"));
};

TEST_P(SelfUpdateLinkProgramTest, NothingIsWrittenThroughIt) {
  const SelfUpdateLinkCase& c = GetParam();
  if (kSep == '\\' && !c.toFolder && testing_support::LinksAreTheHosts())
    GTEST_SKIP() << "Wine shows a host's link to a file as a plain file";
  testing_support::InstallProduct({m_install, "3.5.0.4", "1.0.0.1"});
  const std::string updater = m_install + "RUDU.exe";
  std::filesystem::copy_file(platform::PathFromUtf8(testing_support::ProgramBeside("update")),
                             platform::PathFromUtf8(updater));
  const std::string oldUpdater = ReadTestFile(updater);
  testing_support::WriteTestFile(m_outside + "victim.exe", "victim");
  testing_support::WriteTestFile(m_outside + "staging" + kSep + "keep.txt", "keep");
  const std::string link = (c.inInstallFolder ? m_install : m_data) + c.link;
  std::filesystem::create_directories(platform::PathFromUtf8(m_data));
  ASSERT_TRUE(testing_support::MakeHostLink(m_outside + (c.toFolder ? "staging" : "victim.exe"), link, c.toFolder));
  const auto outsideBefore = testing_support::SnapshotFolderTree(m_outside);
  testing_support::TrustedRootForTest root(testing_support::TrustFixture("trusted-root.pem"));
  ASSERT_TRUE(root.Installed());
  ASSERT_TRUE(m_server->Serve("3.5.0.4", "1.0.0.2", UpdaterSignature::kTrusted));

  ASSERT_EQ(platform::RunProgramAndWait(updater, {"check"}, m_sandbox.Root() + kSep + "output.txt",
                                        testing_support::kProgramTimeLimit),
            0);
  ASSERT_TRUE(WaitForProcessesOf(m_data + "rudu.tmp"));
  ASSERT_TRUE(WaitForProcessesOf(updater));

  EXPECT_EQ(testing_support::SnapshotFolderTree(m_outside), outsideBefore);
  std::string log;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(platform::PathFromUtf8(m_data), error))
    if (platform::PathToUtf8(entry.path().filename()).rfind("update2", 0) == 0)
      log += ReadTestFile(platform::PathToUtf8(entry.path()));
  if (c.line) {
    EXPECT_NE(log.find(std::string(" ") + c.line + link), std::string::npos) << log;
  }
  // Wine cannot remove a host's link to a folder (it neither deletes it as a file nor
  // removes it as a folder), so there the linked staging folder stays and the new
  // updater is not put in place; nothing goes through the link either way.
  const bool installed = c.installed && !(c.toFolder && kSep == '\\' && testing_support::LinksAreTheHosts());
  EXPECT_EQ(ReadTestFile(updater) != oldUpdater, installed) << log;
  EXPECT_EQ(log.find("[info]success to update self!") != std::string::npos, installed) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Links, SelfUpdateLinkProgramTest,
    ::testing::Values(SelfUpdateLinkCase{"TheUpdatersCopy", false, "rudu.tmp", false, false, "[error]refused "},
                      SelfUpdateLinkCase{"TheStagingFolder", true, "rudu.new", true, true, nullptr}),
    [](const ::testing::TestParamInfo<SelfUpdateLinkCase>& info) { return std::string(info.param.name); });

}  // namespace
