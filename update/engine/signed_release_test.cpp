// The engine's checks of a signed release, in-process against the reference server: the
// bounds and refusals of the check that the program tests do not reach, and the new
// updater held to the manifest.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "testing/installed_product.h"
#include "testing/test_programs.h"
#include "testing/trusted_root_for_test.h"
#include "testing/engine_states.h"
#include "testing/update_server_fixture.h"
#include "tools/release_builder/cabinet_writer.h"
#include "update/engine/result_codes.h"
#include "update/util/release_manifest.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::WriteTestFile;
constexpr char kSep = platform::kPathSeparator;

// Looks in trust-fixtures beside the update program, so the keys and certificates must lie in that
// folder for the tests to run.
std::string Fixture(const std::string& name) {
  return platform::PathToUtf8(platform::PathFromUtf8(testing_support::ProgramBeside("update")).parent_path() /
                              "trust-fixtures" / name);
}

class SignedReleaseEngineTest : public testing_support::UpdateServerTest {
 protected:
  SignedReleaseEngineTest() {
    EXPECT_TRUE(m_root.Installed());
    zentu_tools::ReleaseSpec spec;
    // The signer whose digest Publisher() returns, so that pinning that digest accepts this
    // release.
    spec.identity = zentu_tools::SigningIdentity{Fixture("trusted-signer.key"), Fixture("trusted-signer.pem")};
    WriteTestFile(m_sandbox.Folder("updater") + kSep + "RUDU.exe", "the new updater");
    spec.updaterProgram = m_sandbox.Folder("updater") + kSep + "RUDU.exe";
    spec.updaterVersion = "1.0.0.2";
    WriteTestFile(m_installFolder + "allverx.dat", "bin\\core.dll:3.5.0.4:1:0\r\n");
    PutBuiltRelease({{"bin\\core.dll", "3.6 core"}}, spec);
  }
  static void Pin(const std::string& text) { testing_support::SetUninstallValue(kReleasePublisherSetting, text); }
  // A SHA-256 digest is 32 bytes, hence 64 hex digits; the cut drops whatever follows them in the
  // file, such as a line end, which would spoil the pin.
  static std::string Publisher() { return ReadTestFile(Fixture("trusted-signer.sha256")).substr(0, 64); }
  std::string Served(const std::string& name) const { return m_releaseFolder + kSep + name; }
  // A run of its own, a new engine on the same machine: the pin read afresh, nothing
  // verified or reported yet.
  void NewRun() {
    m_engine = testing_support::NewRunEngine(Services());
  }

  testing_support::TrustedRootForTest m_root{Fixture("trusted-root.pem")};
};

TEST_F(SignedReleaseEngineTest, TheCheckRefusesWhatItCannotVerifyAndReportsOnce) {
  // Read before the loop, which overwrites both served files; each case starts from this good pair
  // and the right pin and spoils one of the three.
  const std::string manifest = ReadTestFile(Served(kReleaseManifestName));
  const std::string signature = ReadTestFile(Served(kReleaseManifestSignatureName));
  struct Case {
    const char* what;
    std::string pin;
    std::string manifest, signature;
    // Must follow the refusal's prefix in the log directly; text after it is not compared.
    const char* reason;
  } const cases[] = {
      {"a pin that is no digest", "not a digest", manifest, signature,
       "the ReleasePublisher setting is not a SHA-256 digest"},
      {"a manifest beyond its bound", Publisher(), std::string(kReleaseManifestMaxBytes + 1, 'x'), signature,
       "release.manifest larger than 8388608 bytes"},
      {"a signature beyond its bound", Publisher(), manifest, std::string(kReleaseManifestSignatureMaxBytes + 1, 'x'),
       "release.manifest.p7s larger than 65536 bytes"},
      {"a manifest changed after it was signed", Publisher(), manifest + "file 1 " + std::string(64, '0') + " x.dat\n",
       signature, "its signature: signature not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The engine keeps the pin it read and sends one error report per run. Without a new engine
    // the later cases would still be judged by the first case's pin, and their reports would be
    // held back by m_errorReported.
    NewRun();
    Pin(c.pin);
    WriteTestFile(Served(kReleaseManifestName), c.manifest);
    WriteTestFile(Served(kReleaseManifestSignatureName), c.signature);
    // The server outlives the engines and keeps counting: the second case starts at 1 report and
    // must end at 2.
    const std::size_t reportsBefore = m_server.StatusReports().size();
    EXPECT_EQ(m_engine->CheckVersion(), 0);
    EXPECT_EQ(m_engine->m_resultCode, kResultServerListNotFetched);
    EXPECT_NE(RunLog().find("[error]release manifest refused: " + std::string(c.reason)), std::string::npos) << RunLog();
    const auto reports = m_server.StatusReports();
    ASSERT_EQ(reports.size(), reportsBefore + 1);
    EXPECT_NE(
        reports.back().find("s=download&sc=" + std::to_string(kResultServerListNotFetched) + "&scd=release.manifest&"),
        std::string::npos)
        << reports.back();
    // Without a verified manifest nothing passes.
    EXPECT_EQ(m_engine->IsReleaseFile("allverx.dat", Served("allverx.dat")), 0);
  }
}

// One verified manifest serves all the cases. The name is looked up first, then the size compared,
// then the digest: the 26-byte list also has another digest, yet it is refused for its size.
TEST_F(SignedReleaseEngineTest, OnlyFilesTheManifestListsWithTheirSizeAndDigestPass) {
  Pin(Publisher());
  ASSERT_EQ(m_engine->CheckVersion(), 1) << RunLog();
  EXPECT_EQ(m_engine->IsReleaseFile("allverx.dat", Served("allverx.dat")), 1);
  std::string changed = ReadTestFile(Served("allverx.dat"));
  // Changes one byte whatever it was and keeps the length, so the size check passes and the digest
  // alone can refuse the file.
  changed[0] = changed[0] == 'b' ? 'B' : 'b';
  struct Case {
    const char* what;
    const char* name;
    std::string content;  // empty: the served file as it is
    const char* line;
  } const cases[] = {
      {"not listed", "bin\\other.dll.dat", "x", "[error]bin\\other.dll.dat refused: the release manifest does not list it"},
      {"listed under another case", "Allverx.dat", "", "[error]Allverx.dat refused: the release manifest does not list it"},
      {"of another size", "allverx.dat", "bin\\core.dll:3.6.0.1:1:8\r\n", "[error]allverx.dat refused: 26 bytes, the release manifest lists"},
      {"of its size, other bytes", "allverx.dat", changed, "[error]allverx.dat refused: its SHA-256 is not the release manifest's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file on disk has a neutral name: the manifest is searched for the name passed to
    // IsReleaseFile, not for the one in the path.
    const std::string path = m_sandbox.Folder("fetched") + kSep + "file";
    WriteTestFile(path, c.content.empty() ? ReadTestFile(Served("allverx.dat")) : c.content);
    EXPECT_EQ(m_engine->IsReleaseFile(c.name, path), 0);
    EXPECT_NE(RunLog().find(c.line), std::string::npos) << RunLog();
  }
}

TEST_F(SignedReleaseEngineTest, AnUpdaterOtherThanTheManifestsIsNeitherCopiedNorInstalled) {
  Pin(Publisher());
  ASSERT_EQ(m_engine->CheckVersionOnce(), 1) << RunLog();
  // A well-formed cabinet holding the expected file name, so that a refusal comes from the
  // manifest and not from a failure to unpack. Only the archive is replaced, after the check; the
  // manifest verified above stays in force.
  const std::string other = zentu_tools::MakeCabinet({{"RUDU.exe", "an updater of someone else"}});
  ASSERT_FALSE(other.empty());
  WriteTestFile(Served("RUDU.exe.dat"), other);

  // The old updater: downloaded, refused, nothing copied or started.
  EXPECT_EQ(m_engine->PrepareSelfUpdate(), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultUpdaterNotDownloaded);
  EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(m_engine->SelfCopyPath())));
  EXPECT_NE(RunLog().find("[error]RUDU.exe.dat refused: "), std::string::npos) << RunLog();
  // The failed check of the archive is reported once, as component "up", the updater, rather than
  // "im", the product.
  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_NE(m_server.StatusReports()[0].find("c=up&s=download&sc=" + std::to_string(kResultUpdaterNotDownloaded) + "&"),
            std::string::npos);

  // The copy, finding it in the update folder: never unpacked.
  EXPECT_EQ(m_engine->InstallSelf(0), 0);
  // The same engine plays the old updater and its copy here, so this second failure has to replace
  // the result code the first one left.
  EXPECT_EQ(m_engine->m_resultCode, kResultUpdaterNotInstalled);
  EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(m_installFolder + "RUDU.exe")));
  EXPECT_EQ(RunLog().find("[info]success to update self!"), std::string::npos);
}

}  // namespace
