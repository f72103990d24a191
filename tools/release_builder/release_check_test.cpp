// The release builder's check as a release engineer runs it: the program over a release
// folder that the builder made and then someone changed by hand. A release as the
// builder made it has no slips; each slip is named on a line of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "tools/release_builder/cabinet_writer.h"
#include "tools/release_builder/release_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadTestFile;
using testing_support::WriteTestFile;
const std::string kMark = "\xEF\xBB\xBF";

// The certificates and keys lie in a folder beside the test programs, found from the path of one
// of them.
std::string Fixture(const std::string& name) {
  return platform::PathToUtf8(platform::PathFromUtf8(testing_support::ProgramBeside("zentu-test-sleeper")).parent_path() /
                              "trust-fixtures" / name);
}

struct Outcome {
  // Stays -1 when the program gave no exit code, so it matches neither the 0 nor the 1 that the
  // tests expect.
  int code = -1;
  std::string output;
};

// Each test starts from a release freshly built in its own sandbox; the helpers then change files
// in it and run the check as a separate program.
class ReleaseCheckTest : public testing_support::SandboxTest {
 public:  // the case table's slips reach in
  // The product has one file that changes between the versions, one that stays the same and one
  // that is new. The script starts a program from the update folder and removes a file from the
  // installation folder.
  ReleaseCheckTest() {
    const std::string installed = m_sandbox.Folder("installed"), fresh = m_sandbox.Folder("new");
    WriteTestFile(installed + "/bin/core.dll", "3.5 core");
    WriteTestFile(installed + "/same.txt", "same");
    WriteTestFile(installed + "/allverx.dat", "bin\\core.dll:3.5.0.4:1:0\r\nsame.txt:3.5.0.4:1:0\r\n");
    WriteTestFile(fresh + "/bin/core.dll", "3.6 core");
    WriteTestFile(fresh + "/same.txt", "same");
    WriteTestFile(fresh + "/skin/blue.ini", "[blue]");
    const std::string program = ReadTestFile(testing_support::ProgramBeside("zentu-test-sleeper"));
    WriteTestFile(m_sandbox.Root() + "/fix.exe", program);
    WriteTestFile(m_sandbox.Root() + "/RUDU.exe", program);
    // Two lines, so lines that a test appends are numbered from 3.
    WriteTestFile(m_sandbox.Root() + "/postsetup.txt", "3.6.0.1:execwait:${UPDIR}tools\\fix.exe:/S\r\n3.6.0.1:rm:${INSTDIR}same.txt\r\n");
    zentu_tools::ReleaseSpec spec;
    spec.installedFolder = installed;
    spec.installedVersion = "3.5.0.4";
    spec.newFolder = fresh;
    spec.version = "3.6.0.1";
    spec.updaterProgram = m_sandbox.Root() + "/RUDU.exe";
    spec.updaterVersion = "1.0.0.2";
    spec.postSetupScript = m_sandbox.Root() + "/postsetup.txt";
    // The script's program is no file of the product: it is served as an archive of its own, which
    // the script line fetches.
    spec.onDemandFiles = {{"tools\\fix.exe", m_sandbox.Root() + "/fix.exe"}};
    // Both programs need a signature, or the untouched release would already have slips for
    // unsigned programs.
    spec.signPatterns = {"RUDU.exe", "tools\\fix.exe"};
    spec.identity = zentu_tools::SigningIdentity{Fixture("trusted-signer.key"), Fixture("trusted-signer.pem")};
    spec.releaseFolder = m_release;
    zentu_tools::ReleaseReport report;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns from the function, which gtest does not allow
    // in a constructor.
    EXPECT_TRUE(zentu_tools::BuildRelease(spec, report, error)) << error;
  }

  // Runs "check <release folder>" followed by the options and returns the exit code and what was
  // printed: 0 goes with no slips, 1 with slips.
  Outcome Check(std::vector<std::string> options = {}) const {
    options.insert(options.begin(), {"check", m_release});
    Outcome outcome;
    const std::string output = m_sandbox.Root() + "/check.txt";
    const auto code = platform::RunProgramAndWait(testing_support::ProgramBeside("zentu-release-builder"), options,
                                                  output, testing_support::kProgramTimeLimit);
    outcome.code = code.value_or(-1);
    outcome.output = ReadTestFile(output);
    return outcome;
  }
  std::string Served(const std::string& name) const {
    std::string path = name;
    for (char& c : path) c = c == '\\' ? '/' : c;
    return m_release + "/" + path;
  }
  // Const, like the other helpers, because it alters files on disk and not the fixture, which the
  // case table hands out as const.
  void Change(const std::string& name, const std::function<std::string(const std::string&)>& change) const {
    WriteTestFile(Served(name), change(ReadTestFile(Served(name))));
  }
  // Replaces an archive by a valid cabinet with a single entry, so that the slip found is about
  // what it holds and not its format.
  void Cabinet(const std::string& archive, const std::string& entry, const std::string& bytes) const {
    const std::string file = m_sandbox.Root() + "/entry";
    WriteTestFile(file, bytes);
    std::string error;
    ASSERT_TRUE(zentu_tools::WriteCabinet(Served(archive), {{entry, file}}, error)) << error;
  }

  // The constructor's body already uses it: members are initialised before the body runs, and
  // m_sandbox belongs to the base class, which is complete earlier still.
  const std::string m_release = m_sandbox.Folder("release");
};

TEST_F(ReleaseCheckTest, AReleaseAsTheBuilderMadeItHasNoSlips) {
  // A SHA-256 digest is 64 hexadecimal digits; whatever follows them in the file is cut off.
  const std::string publisher = ReadTestFile(Fixture("trusted-signer.sha256")).substr(0, 64);
  const Outcome outcome =
      Check({"--installed", m_sandbox.Root() + "/installed", "--trust", Fixture("trusted-root.pem"), "--publisher", publisher});
  EXPECT_EQ(outcome.code, 0) << outcome.output;
  // The whole output is compared, so a single unexpected line fails the test.
  EXPECT_EQ(outcome.output, "no slips: " + m_release + " is as updaters need it\n");
}

// The signatures are there, but the root and the publisher given are not those the release was
// signed under. Both programs and the manifest's signature must therefore be refused, each with
// its own slip.
TEST_F(ReleaseCheckTest, SignaturesAreHeldToTheCertificatesGiven) {
  const std::string other = ReadTestFile(Fixture("other-signer.sha256")).substr(0, 64);
  const Outcome outcome = Check({"--trust", Fixture("untrusted-root.pem"), "--publisher", other});
  EXPECT_EQ(outcome.code, 1);
  for (const char* slip :
       {"RUDU.exe.dat: program RUDU.exe: its signature is not trusted: ", "tools\\fix.exe.dat: program tools\\fix.exe: its signature is not trusted: ",
        "release.manifest.p7s: refused: "})
    EXPECT_NE(outcome.output.find(slip), std::string::npos) << slip << "\n" << outcome.output;
}

// Each slip by hand, and the lines the check names it with.
TEST_F(ReleaseCheckTest, NamesEachSlip) {
  // One row for each slip: its name for the trace, the change made by hand, and pieces of text the
  // output must hold. More slips may appear, as a changed file also no longer matches the
  // manifest.
  const struct {
    const char* what;
    std::function<void(const ReleaseCheckTest&)> slip;
    std::vector<std::string> lines;
  } cases[] = {
      {"a mark before the version answer", [](const ReleaseCheckTest& t) { t.Change("version.dat", [](auto s) { return kMark + s; }); },
       {"version.dat line 1: starts with a UTF-8 mark: older updaters miss the line it stands before"}},
      {"a blank after a colon",
       [](const ReleaseCheckTest& t) { t.Change("version.dat", [](std::string s) { return s.replace(s.find("im:"), 3, "im: "); }); },
       {"version.dat line 2: a blank after \"im:\": older updaters read the version as 0"}},
      {"a version that is not one",
       [](const ReleaseCheckTest& t) { t.Change("version.dat", [](std::string s) { return s.replace(s.find("im:"), 3, "im:v"); }); },
       {"version.dat line 2: \"v3.6.0.1\" is not a dotted decimal version", "release.manifest: names product 3.6.0.1, version.dat v3.6.0.1"}},
      {"a mark before the version list", [](const ReleaseCheckTest& t) { t.Change("allverx.dat", [](auto s) { return kMark + s; }); },
       {"allverx.dat line 1: starts with a UTF-8 mark", "allverx.dat: not the file the release manifest lists"}},
      {"empty lines in the version list",
       [](const ReleaseCheckTest& t) { t.Change("allverx.dat", [](auto s) { return "\r\n" + s + "\r\n"; }); },
       {"allverx.dat: empty lines 1, 5: older updaters ask the server for \".dat\""}},
      {"two rows for one file",
       [](const ReleaseCheckTest& t) { t.Change("allverx.dat", [](auto s) { return s + "BIN/Core.dll:3.6.0.1:1:0\r\n"; }); },
       {"allverx.dat line 4: \"BIN/Core.dll\" names the file of line 1: the updater refuses the list"}},
      {"a row without its fields",
       [](const ReleaseCheckTest& t) { t.Change("allverx.dat", [](auto s) { return s + "..\\evil.dll:3.6.0.1\r\n"; }); },
       {"allverx.dat line 4: not name:version:time:number", "allverx.dat line 4: \"..\\evil.dll\" leaves the installation folder"}},
      {"a missing archive", [](const ReleaseCheckTest& t) { fs::remove(platform::PathFromUtf8(t.Served("bin\\core.dll.dat"))); },
       {"bin\\core.dll.dat: missing: allverx.dat line 1 fetches it", "bin\\core.dll.dat: listed in the release manifest but not served"}},
      {"an archive without its row's file", [](const ReleaseCheckTest& t) { t.Cabinet("bin\\core.dll.dat", "other.dll", "x"); },
       {"bin\\core.dll.dat: holds no core.dll (it holds other.dll)"}},
      {"an archive that is no cabinet", [](const ReleaseCheckTest& t) { t.Change("skin\\blue.ini.dat", [](auto) { return "MSCF?"; }); },
       {"skin\\blue.ini.dat: not a readable cabinet"}},
      {"an unsigned program", [](const ReleaseCheckTest& t) { t.Cabinet("RUDU.exe.dat", "RUDU.exe", "#!/bin/sh\n"); },
       {"RUDU.exe.dat: unsigned program RUDU.exe: the updater never starts or loads it"}},
      {"an unsigned program of the script", [](const ReleaseCheckTest& t) { t.Cabinet("tools\\fix.exe.dat", "tools\\fix.exe", "MZ"); },
       {"tools\\fix.exe.dat: unsigned program tools\\fix.exe"}},
      {"a mark before the post-setup script", [](const ReleaseCheckTest& t) { t.Change("postsetup.dat", [](auto s) { return kMark + s; }); },
       {"postsetup.dat line 1: starts with a UTF-8 mark: older updaters skip the line it stands before"}},
      {"post-setup lines the updater misreads",
       [](const ReleaseCheckTest& t) {
         // The appended text follows the script's two lines, so its four lines are 3 to 6, each
         // wrong in a different way.
         t.Change("postsetup.dat", [](auto s) { return s + " # later\r\n3.6.0.1:RM:${INSTDIR}a.txt\r\n3.6.0.1:rm:a.txt\r\n3.6.0.1:rm:${INSTDIR}..\\a.txt\r\n"; });
       },
       {"postsetup.dat line 3: looks like a comment, but \"#\" is not in the first position",
        "postsetup.dat line 4: unknown command \"RM\" (commands are case-sensitive)",
        "postsetup.dat line 5: names neither ${INSTDIR} nor ${UPDIR}: the script stops there",
        "postsetup.dat line 6: \"${INSTDIR}..\\a.txt\" leaves its folder"}},
      {"a missing post-setup script", [](const ReleaseCheckTest& t) { fs::remove(platform::PathFromUtf8(t.Served("postsetup.dat"))); },
       {"postsetup.dat: missing: every installation fails without it"}},
      {"a file served outside the manifest", [](const ReleaseCheckTest& t) { WriteTestFile(t.Served("notes.txt"), "n"); },
       {"notes.txt: served but not in the release manifest: a pinned installation refuses it"}},
  };
  // The release is built once and copied; signing and packing it anew for each case is not needed.
  const std::string pristine = m_sandbox.Root() + "/pristine";
  fs::copy(platform::PathFromUtf8(m_release), platform::PathFromUtf8(pristine), fs::copy_options::recursive);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is emptied first: a file that a case added, such as notes.txt, would otherwise
    // stay for the next one, and fs::copy with these options fails on files that already exist.
    fs::remove_all(platform::PathFromUtf8(m_release));
    fs::copy(platform::PathFromUtf8(pristine), platform::PathFromUtf8(m_release), fs::copy_options::recursive);
    c.slip(*this);
    // Without options a program only needs to carry a signature and the manifest's signer is not
    // verified, but the manifest's contents are still compared.
    const Outcome outcome = Check();
    EXPECT_EQ(outcome.code, 1) << outcome.output;
    // Found anywhere in the output, so a case may give just the start of a slip and the order does
    // not matter.
    for (const std::string& line : c.lines) EXPECT_NE(outcome.output.find(line), std::string::npos) << line << "\n" << outcome.output;
  }
}

}  // namespace
