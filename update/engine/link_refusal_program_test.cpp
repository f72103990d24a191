// The updater program against links that anyone who can write the installation or the
// data folder could plant: nothing it writes, moves, extracts or deletes goes through one.
// Each case runs a whole update (check, download, install) as the client starts it and
// watches the whole sandbox: nothing outside the installation and data folders changes,
// and a step that meets a link fails with its log line and is rolled back.
// The wizard is walked as a user walks it (the console view on Linux, the real dialog on
// Windows). On Windows the links are the system's own; under Wine they are the host's,
// where a link to a file looks like a plain file to a Windows program: those cases are
// Linux's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "testing/cabinet_writer.h"
#include "testing/engine_server_fixture.h"
#include "testing/folder_tree.h"
#include "testing/host_link.h"
#include "testing/test_programs.h"
#include "testing/wizard_walk.h"
#include "update/engine/update_config.h"
#include "update/util/update_strings.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::WizardButton;
using testing_support::WizardStep;
using testing_support::WriteTestFile;
using Tree = std::map<std::string, std::string>;
namespace fs = std::filesystem;
constexpr char kSep = platform::kPathSeparator;
constexpr bool kWindows = kSep == '\\';

std::string Local(std::string name) {
  std::replace(name.begin(), name.end(), '\\', kSep);
  std::replace(name.begin(), name.end(), '/', kSep);
  return name;
}

// Where the link is planted, and what a run does with it.
enum class Where { kInstall, kData };
enum class Outcome {
  kInstalled,      // the link was never in the way: the new version
  kRecovered,      // the extraction met it: failed, and the old version is back
  kNotDownloaded,  // the download met it: nothing installed
};

struct LinkCase {
  const char* name;
  Where where;
  const char* link;    // relative to its folder, "/" separated
  const char* target;  // relative to the outside folder
  bool toFolder;
  Outcome outcome;
  const char* line;  // a line the run log must hold, with <install>, <data> and <link> filled in; or none
};

constexpr LinkCase kCases[] = {
    {"a folder of replaced files", Where::kInstall, "bin", "bin", true, Outcome::kRecovered,
     "[error]refused <install>bin/core.dll: a link on the way: <link>"},
    {"a folder of new files", Where::kInstall, "skin", "skin", true, Outcome::kRecovered,
     "[error]refused <install>skin/blue/colors.ini: a link on the way: <link>"},
    {"a folder the script removes from", Where::kInstall, "plug", "plug", true, Outcome::kInstalled,
     "[error]failed rm:<install>plug/victim.dll"},
    {"a partial file beside a replaced one", Where::kInstall, "bin/core.dll.partial", "victim.txt", false,
     Outcome::kInstalled, nullptr},
    {"the update folder", Where::kData, "update", "update", true, Outcome::kNotDownloaded,
     "[error]refused download of allverx.dat: a link on the way: <link>"},
    {"the downloaded version list", Where::kData, "update/allverx.dat", "victim.txt", false, Outcome::kNotDownloaded,
     "[error]refused download of allverx.dat: a link on the way: <link>"},
};

class LinkRefusalProgramTest : public testing_support::EngineServerTest,
                               public ::testing::WithParamInterface<LinkCase> {
 protected:
  LinkRefusalProgramTest() { platform::SetEnv(kServerOverrideVariable, m_server->Address()); }
  ~LinkRefusalProgramTest() override { platform::UnsetEnv(kServerOverrideVariable); }

  // The pages a user sees for each outcome, and the button pressed on each (the release
  // names no display version).
  static std::vector<WizardStep> Pages(Outcome outcome) {
    const WizardStep offered{FormatUpdateString(kStringNewVersion, "", "3.6.0.1"), WizardButton::kNext};
    const WizardStep downloaded{FormatUpdateString(kStringDownloaded, ""), WizardButton::kNext};
    // A failed extraction tells so in a box first.
    const WizardStep failed{FormatUpdateString(kStringUpdateFailed, ""), WizardButton::kCancel, true};
    switch (outcome) {
      case Outcome::kInstalled:
        return {offered, downloaded, {FormatUpdateString(kStringInstalled, ""), WizardButton::kNext}};
      case Outcome::kRecovered:
        return {offered, downloaded, failed};
      case Outcome::kNotDownloaded:
        break;
    }
    return {offered, failed};
  }

  // 3.5.0.4 installed; 3.6.0.1 replaces the library and the readme, adds a skin, and
  // its script removes a plug-in.
  void PutProducts() {
    WriteTestFile(m_installFolder + Local("bin/core.dll"), "3.5 core");
    WriteTestFile(m_installFolder + "readme.txt", "3.5 readme");
    WriteTestFile(m_installFolder + "allverx.dat", "bin\\core.dll:3.5.0.4:1:0\r\nreadme.txt:3.5.0.4:1:0\r\n");
    PutRelease("version.dat", "im:3.6.0.1\r\n");
    PutRelease("allverx.dat",
               "bin\\core.dll:3.6.0.1:2:0\r\nskin\\blue\\colors.ini:3.6.0.1:2:0\r\nreadme.txt:3.6.0.1:2:0\r\n");
    PutRelease("postsetup.dat", "3.6.0.1:rm:${INSTDIR}plug\\victim.dll\r\n");
    PutCabinet("bin/core.dll.dat", "core.dll", "3.6 core");
    PutCabinet("skin/blue/colors.ini.dat", "colors.ini", "[blue]");
    PutCabinet("readme.txt.dat", "readme.txt", "3.6 readme");
  }
  void PutCabinet(const std::string& name, const std::string& entry, const std::string& content) {
    const std::string path = m_server->ReleaseFolder() + kSep + Local(name);
    fs::create_directories(platform::PathFromUtf8(path).parent_path());
    ASSERT_TRUE(testing_support::WriteCabinet(path, {{entry, content}}));
  }
  std::string DataFolder() const { return m_engine->m_config.m_dataFolder; }
  std::string RunLogs() const {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(platform::PathFromUtf8(DataFolder()), error)) {
      const std::string name = platform::PathToUtf8(entry.path().filename());
      if (name.rfind("update2", 0) == 0) text += ReadTestFile(platform::PathToUtf8(entry.path()));
    }
    return text;
  }
  // The sandbox as a whole, the folders the updater may change left out.
  Tree Outside() const {
    std::vector<std::string> skipped;
    const fs::path root = platform::PathFromUtf8(m_sandbox.Root());
    for (const std::string& folder : {m_installFolder, DataFolder(), m_server->ReleaseFolder()}) {
      std::string relative = platform::PathToUtf8(platform::PathFromUtf8(folder).lexically_relative(root));
      while (!relative.empty() && (relative.back() == '/' || relative.back() == '\\')) relative.pop_back();
      std::replace(relative.begin(), relative.end(), '\\', '/');
      skipped.push_back(relative);
    }
    Tree tree = testing_support::SnapshotFolderTree(m_sandbox.Root(), skipped);
    // The machine's own state (registry, mutexes, locks) and this test's files.
    for (auto it = tree.begin(); it != tree.end();) {
      const std::string& name = it->first;
      const bool machine = name.rfind("registry", 0) == 0 || name.rfind("locks", 0) == 0 ||
                           name.rfind("mutex", 0) == 0 || name.rfind("log/", 0) == 0 || name == "output.txt";
      it = machine ? tree.erase(it) : std::next(it);
    }
    return tree;
  }
  Tree Installed() const {
    Tree tree = testing_support::SnapshotFolderTree(m_installFolder);
    // The install settings, kept there whatever the run's outcome.
    tree.erase("ImConfig/regedit.ini");
    tree.erase("ImConfig");
    return tree;
  }
};

TEST_P(LinkRefusalProgramTest, NothingGoesThroughItAndTheStepIsRolledBack) {
  const LinkCase& c = GetParam();
  SCOPED_TRACE(c.name);
  if (kWindows && !c.toFolder && testing_support::LinksAreTheHosts())
    GTEST_SKIP() << "Wine shows a host's link to a file as a plain file";
  PutProducts();
  const std::string outside = m_sandbox.Folder("outside") + kSep;
  WriteTestFile(outside + Local("bin/core.dll"), "outside core");
  fs::create_directories(platform::PathFromUtf8(outside + "skin"));
  WriteTestFile(outside + Local("plug/victim.dll"), "victim");
  fs::create_directories(platform::PathFromUtf8(outside + "update"));
  WriteTestFile(outside + "victim.txt", "victim");
  const std::string folder = c.where == Where::kInstall ? m_installFolder : DataFolder();
  const std::string link = folder + Local(c.link);
  fs::create_directories(platform::PathFromUtf8(link).parent_path());
  fs::remove_all(platform::PathFromUtf8(link));  // the update folder is made at every start
  ASSERT_TRUE(testing_support::MakeHostLink(outside + Local(c.target), link, c.toFolder));
  const Tree outsideBefore = Outside();
  const Tree installedBefore = Installed();

  ASSERT_TRUE(testing_support::WalkUpdaterWizard(testing_support::ProgramBeside("update"), {"uicheck"},
                                                 Pages(c.outcome), m_sandbox.Root() + kSep + "output.txt"));

  EXPECT_EQ(Outside(), outsideBefore);
  const std::string log = RunLogs();
  if (c.line) {
    std::string line = c.line;
    std::replace(line.begin(), line.end(), '/', kSep);
    const auto fill = [&](const std::string& key, const std::string& value) {
      for (std::size_t at; (at = line.find(key)) != std::string::npos;) line.replace(at, key.size(), value);
    };
    fill("<install>", m_installFolder);
    fill("<data>", DataFolder());
    fill("<link>", link);
    EXPECT_NE(log.find(" " + line + "\r\n"), std::string::npos) << line << "\n" << log;
  }
  const Tree installed = Installed();
  switch (c.outcome) {
    case Outcome::kInstalled:
      EXPECT_EQ(installed.at("bin/core.dll"), "3.6 core");
      EXPECT_EQ(installed.at("skin/blue/colors.ini"), "[blue]");
      EXPECT_NE(log.find("[info]success to setup."), std::string::npos) << log;
      break;
    case Outcome::kRecovered:
      EXPECT_NE(log.find("[info]begin to recovery"), std::string::npos) << log;
      EXPECT_EQ(installed, installedBefore);
      break;
    case Outcome::kNotDownloaded:
      EXPECT_EQ(log.find("[info]begin setup..."), std::string::npos) << log;
      EXPECT_EQ(installed, installedBefore);
      break;
  }
  EXPECT_FALSE(fs::exists(platform::PathFromUtf8(DataFolder() + kJournalFileName)));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkRefusalProgramTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
