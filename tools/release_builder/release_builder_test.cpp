// The release builder against the updater itself: a release built from two product
// folders is served by the reference server and fetched by the engine; the cabinets
// are opened with libmspack, the decoder the Linux extraction uses.
#include "tools/release_builder/release_builder.h"

#include <gtest/gtest.h>
#include <mspack.h>

#include <filesystem>
#include <map>

#include "platform/filesystem.h"
#include "platform/trust.h"
#include "testing/trusted_root_for_test.h"
#include "testing/test_programs.h"
#include "testing/update_server_fixture.h"
#include "update/engine/version_list.h"
#include "update/util/release_manifest.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::WriteTestFile;

// Every file of a cabinet by its name in the cabinet; empty when it cannot be opened.
std::map<std::string, std::string> CabinetFiles(const std::string& cabinet, const std::string& scratch) {
  // Extracts each entry to the same scratch file and reads it back before the next one overwrites
  // it. An entry that fails to extract is left out, so comparing the whole map shows missing,
  // damaged and surplus entries alike.
  std::map<std::string, std::string> files;
  mscab_decompressor* decompressor = mspack_create_cab_decompressor(nullptr);
  if (mscabd_cabinet* opened = decompressor->open(decompressor, cabinet.c_str())) {
    for (mscabd_file* file = opened->files; file; file = file->next) {
      if (decompressor->extract(decompressor, file, scratch.c_str()) == MSPACK_ERR_OK)
        files[file->filename] = ReadTestFile(scratch);
    }
    decompressor->close(decompressor, opened);
  }
  mspack_destroy_cab_decompressor(decompressor);
  return files;
}

std::string Fixture(const std::string& name) {
  return platform::PathToUtf8(platform::PathFromUtf8(testing_support::ProgramBeside("zentu-test-sleeper")).parent_path() /
                              "trust-fixtures" / name);
}

class ReleaseBuilderTest : public testing_support::UpdateServerTest {
 public:  // the case table's arrangements reach in
  ReleaseBuilderTest() {
    m_spec.installedFolder = m_installFolder;
    m_spec.installedVersion = "3.5.0.4";
    m_spec.newFolder = m_sandbox.Folder("new");
    m_spec.version = "3.6.0.1";
    m_spec.releaseFolder = m_releaseFolder;
  }
  void Installed(const std::string& name, const std::string& bytes) { WriteTestFile(Path(m_installFolder, name), bytes); }
  void New(const std::string& name, const std::string& bytes) { WriteTestFile(Path(m_spec.newFolder, name), bytes); }
  static std::string Path(const std::string& folder, std::string name) {
    for (char& c : name) c = c == '\\' ? platform::kPathSeparator : c;
    return folder + (folder.ends_with(platform::kPathSeparator) ? "" : std::string(1, platform::kPathSeparator)) + name;
  }
  std::string Scratch() { return m_sandbox.Folder("scratch") + platform::kPathSeparator + "file"; }
  bool Build() {
    m_error.clear();
    return zentu_tools::BuildRelease(m_spec, m_report, m_error);
  }

  zentu_tools::ReleaseSpec m_spec;
  zentu_tools::ReleaseReport m_report;
  std::string m_error;
};

TEST_F(ReleaseBuilderTest, TheUpdaterFetchesExactlyTheFilesItMustInstall) {
  // Three cases: core.dll will change, while ui.dll and readme.txt stay the same under different
  // listed versions.
  Installed("bin\\core.dll", "old core");
  Installed("bin\\ui.dll", "ui");
  Installed("readme.txt", "same");
  // The installer's uninst.exe is not named by the list: the updater fetches it too.
  Installed("allverx.dat", "bin\\core.dll:3.5.0.4:1:0\r\nbin\\ui.dll:3.5.0.2:1:0\r\nreadme.txt:3.5.0.4:1:0\r\n");
  zentu_tools::ReleaseSpec spec;
  spec.displayVersion = "3.6 正式版";
  // A colon is allowed in a value as long as it does not complete one of the answer's keys.
  spec.token = "t:1";
  // 70000 bytes need three cabinet blocks of at most 32768 bytes, so more than one block is
  // tested. The stale allverx.dat must be ignored in favour of the generated one.
  const auto report = PutBuiltRelease(
      {{"bin\\core.dll", std::string(70000, 'n')}, {"skins\\new\\blue.skin", "blue"}, {"allverx.dat", "stale"}}, spec);
  EXPECT_EQ(report.changedFiles, std::vector<std::string>{"bin\\core.dll"});
  EXPECT_EQ(report.newFiles, std::vector<std::string>{"skins\\new\\blue.skin"});
  EXPECT_EQ(report.unlistedFiles, std::vector<std::string>{"uninst.exe"});

  std::vector<ListRow> rows;
  ForEachListRow(Path(m_releaseFolder, "allverx.dat"), false, [&](ListRow&& row) { rows.push_back(std::move(row)); });
  ASSERT_EQ(rows.size(), 5u);  // allverx.dat itself is never listed
  // The rows are sorted: core.dll, ui.dll, readme.txt, blue.skin, uninst.exe.
  EXPECT_EQ(rows[0].name, "bin\\core.dll");
  EXPECT_EQ(rows[0].version, "3.6.0.1");
  EXPECT_EQ(rows[0].number, 70000);
  // Shows that the time counts seconds from 1970; a failed read would give 0.
  EXPECT_GT(rows[0].time, 1'600'000'000);
  EXPECT_EQ(rows[1].version, "3.5.0.2");  // unchanged: the installed list's version stays
  EXPECT_EQ(rows[3].name, "skins\\new\\blue.skin");
  EXPECT_FALSE(std::filesystem::exists(Path(m_releaseFolder, "bin\\ui.dll.dat")));
  EXPECT_EQ(ReadTestFile(Path(m_releaseFolder, "postsetup.dat")), "# no post-setup commands\r\n");

  // The engine's steps build on each other, so each is asserted before the next one runs.
  ASSERT_EQ(m_engine->CheckVersion(), 1);
  EXPECT_EQ(m_engine->m_serverVersion, "3.6.0.1");
  EXPECT_EQ(m_engine->m_displayVersion, "3.6 正式版");
  EXPECT_EQ(m_engine->m_token, "t:1");
  ASSERT_EQ(m_engine->BuildUpdateList(), 1);
  std::vector<std::string> fetched;
  for (const CDataFile& row : m_engine->m_updateList) fetched.push_back(row.Name());
  // Exactly the changed, the new and the unlisted file. The rows of ui.dll and readme.txt match
  // the installed list and are not fetched.
  EXPECT_EQ(fetched, (std::vector<std::string>{"bin\\core.dll", "skins\\new\\blue.skin", "uninst.exe"}));
  ASSERT_EQ(m_engine->DownloadUpdateFiles(), 1);

  // Each archive holds its file under the plain name, as the extraction expects.
  const std::string update = m_engine->m_config.m_updateFolder;
  EXPECT_EQ(CabinetFiles(Path(update, "bin\\core.dll.dat"), Scratch()),
            (std::map<std::string, std::string>{{"core.dll", std::string(70000, 'n')}}));
  EXPECT_EQ(CabinetFiles(Path(update, "skins\\new\\blue.skin.dat"), Scratch()),
            (std::map<std::string, std::string>{{"blue.skin", "blue"}}));
}

TEST_F(ReleaseBuilderTest, SignsCopiesOfWhatItIsToldToSignAndSeesThroughOldSignatures) {
  // A real executable is used because the trust check at the end has to accept the signed copy.
  const std::string program = ReadTestFile(testing_support::ProgramBeside("zentu-test-sleeper"));
  New("bin\\tool", program);
  New("bin\\same", program + "same");
  New("notes.txt", "n");
  Installed("bin\\same", program + "same");
  Installed("allverx.dat", "bin\\same:3.5.0.4:1:0\r\n");
  // The second pattern differs in case from the file's name and still matches. Even so, bin\same
  // is not signed, because an unchanged listed file gets no cabinet.
  m_spec.signPatterns = {"bin\\tool", "BIN\\SAME"};
  m_spec.identity = zentu_tools::SigningIdentity{Fixture("trusted-signer.key"), Fixture("trusted-signer.pem")};
  // The installed copy carries an earlier signature: the file is still unchanged.
  std::string error;
  // Only the installed copy is signed. SameContent has to strip that signature, or the file would
  // count as changed and get an archive.
  ASSERT_TRUE(zentu_tools::AppendCmsSignature(Path(m_installFolder, "bin\\same"), *m_spec.identity, error)) << error;
  // The same source serves as updater, but is matched as "RUDU.exe", so the pattern "rudu.exe"
  // below causes a second signing.
  m_spec.updaterProgram = Path(m_spec.newFolder, "bin\\tool");
  m_spec.updaterVersion = "1.0.0.2";
  m_spec.signPatterns.push_back("rudu.exe");
  WriteTestFile(Path(m_sandbox.Folder("extra"), "fix"), "fix");
  m_spec.onDemandFiles = {{"tools\\fix.exe", Path(m_sandbox.Folder("extra"), "fix")}};
  ASSERT_TRUE(Build()) << m_error;

  // Product files are handled before the updater, hence this order. notes.txt is packed but
  // matches no pattern.
  EXPECT_EQ(m_report.signedFiles, (std::vector<std::string>{"bin\\tool", "RUDU.exe"}));
  EXPECT_EQ(ReadTestFile(Path(m_spec.newFolder, "bin\\tool")), program);  // the product folder stays as it was
  EXPECT_FALSE(std::filesystem::exists(Path(m_releaseFolder, "bin\\same.dat")));
  // Set up before the loop, since the trust checks in it depend on this root.
  testing_support::TrustedRootForTest root(Fixture("trusted-root.pem"));
  for (const auto& [cabinet, entry] : std::map<std::string, std::string>{{"bin\\tool.dat", "tool"}, {"RUDU.exe.dat", "RUDU.exe"}}) {
    SCOPED_TRACE(cabinet);
    const auto files = CabinetFiles(Path(m_releaseFolder, cabinet), Scratch());
    // Stops here when the entry is missing, as at() would otherwise throw.
    ASSERT_EQ(files.count(entry), 1u);
    WriteTestFile(Scratch(), files.at(entry));
    EXPECT_TRUE(platform::CheckFileTrust(Scratch()).trusted);
  }
  // An on-demand archive keeps the whole path as its entry name, and without a matching pattern
  // the bytes stay unsigned.
  EXPECT_EQ(CabinetFiles(Path(m_releaseFolder, "tools\\fix.exe.dat"), Scratch()),
            (std::map<std::string, std::string>{{"tools\\fix.exe", "fix"}}));
  EXPECT_NE(ReadTestFile(Path(m_releaseFolder, "version.dat")).find("selfUpdate:1.0.0.2\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path(m_releaseFolder, ".signing")));
}

TEST_F(ReleaseBuilderTest, ListsEverythingItServesInTheManifestItSigns) {
  New("bin\\core.dll", std::string(70000, 'n'));
  New("readme.txt", "r");
  Installed("allverx.dat", "");
  WriteTestFile(Path(m_sandbox.Folder("extra"), "fix"), "fix");
  WriteTestFile(Path(m_sandbox.Folder("extra"), "script"), "execwait ${UPDIR}tools\\fix.exe\r\n");
  m_spec.onDemandFiles = {{"tools\\fix.exe", Path(m_sandbox.Folder("extra"), "fix")}};
  m_spec.postSetupScript = Path(m_sandbox.Folder("extra"), "script");
  m_spec.updaterProgram = Path(m_spec.newFolder, "readme.txt");
  m_spec.updaterVersion = "1.0.0.2";
  // Unsigned: no manifest.
  ASSERT_TRUE(Build()) << m_error;
  EXPECT_FALSE(std::filesystem::exists(Path(m_releaseFolder, kReleaseManifestName)));
  EXPECT_EQ(m_report.manifestFiles, 0);

  m_spec.identity = zentu_tools::SigningIdentity{Fixture("trusted-signer.key"), Fixture("trusted-signer.pem")};
  m_spec.manifestCreated = *ParseManifestTime("2027-01-01T00:00:00Z");
  m_spec.manifestLifetimeSeconds = 7 * 86400;
  std::filesystem::remove_all(m_releaseFolder);
  ASSERT_TRUE(Build()) << m_error;
  const std::string text = ReadTestFile(Path(m_releaseFolder, kReleaseManifestName));
  ReleaseManifest manifest;
  std::string error;
  ASSERT_TRUE(ParseReleaseManifest(text, manifest, error)) << error;
  EXPECT_EQ(manifest.productVersion, "3.6.0.1");
  EXPECT_EQ(manifest.updaterVersion, "1.0.0.2");
  EXPECT_EQ(FormatManifestTime(manifest.expires), "2027-01-08T00:00:00Z");
  // Every file the updater may fetch, with its size and digest; the version answer is
  // vouched for by the versions instead.
  std::vector<std::string> listed;
  for (const auto& [name, file] : manifest.files) {
    listed.push_back(name);
    const std::string bytes = ReadTestFile(Path(m_releaseFolder, name));
    EXPECT_EQ(file.size, bytes.size()) << name;
    EXPECT_EQ(file.sha256, platform::Sha256Of(bytes)) << name;
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"RUDU.exe.dat", "allverx.dat", "bin\\core.dll.dat", "postsetup.dat",
                                              "readme.txt.dat", "tools\\fix.exe.dat"}));
  EXPECT_EQ(m_report.manifestFiles, 6);

  testing_support::TrustedRootForTest root(Fixture("trusted-root.pem"));
  const std::string signature = ReadTestFile(Path(m_releaseFolder, kReleaseManifestSignatureName));
  const auto publisher = platform::DigestFromHex(ReadTestFile(Fixture("trusted-signer.sha256")).substr(0, 64));
  ASSERT_TRUE(publisher);
  const platform::TrustVerdict verdict = platform::VerifyPublisherSignature(text, signature, *publisher);
  EXPECT_TRUE(verdict.trusted) << verdict.reason;
}

TEST_F(ReleaseBuilderTest, RefusesWhatTheUpdaterWouldMisread) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing and get the fixture
    // as their argument.
    void (*arrange)(ReleaseBuilderTest&);
    // A part of the expected error text. The token case expects "line end" although it also
    // contains "im:", because SafeAnswerValue checks for line ends first.
    const char* reason;
  } const cases[] = {
      {"a display version holding a key", [](ReleaseBuilderTest& t) { t.m_spec.displayVersion = "Prelim: 3.6"; }, "im:"},
      {"a token with a line end", [](ReleaseBuilderTest& t) { t.m_spec.token = "a\r\nim:9"; }, "line end"},
      {"a file name with a colon", [](ReleaseBuilderTest& t) { t.New("a:b", "x"); }, "\":\""},
      {"a file whose archive would be the version answer", [](ReleaseBuilderTest& t) { t.New("version", "x"); },
       "two release files"},
      {"an on-demand path leaving the update folder",
       [](ReleaseBuilderTest& t) { t.m_spec.onDemandFiles = {{"..\\x.exe", t.Path(t.m_spec.newFolder, "x")}}; },
       "below the update folder"},
      {"a file to sign without a key", [](ReleaseBuilderTest& t) { t.m_spec.signPatterns = {"*.dll"}; }, "no key"},
  };
  const zentu_tools::ReleaseSpec initial = m_spec;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_spec = initial;
    // Removes what an earlier case left, such as the file "version", which would otherwise make
    // the later cases fail for the wrong reason.
    std::filesystem::remove_all(m_spec.newFolder);
    // Files for every case: "x" is the source of the on-demand archive, and lib.dll is the one
    // that "*.dll" selects for signing without a key.
    New("x", "x");
    New("lib.dll", "d");
    c.arrange(*this);
    EXPECT_FALSE(Build());
    // A false result alone could come from any failure, so the reason must match as well.
    EXPECT_NE(m_error.find(c.reason), std::string::npos) << m_error;
  }
}

}  // namespace
