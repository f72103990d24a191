// The updater program on cases where an installation used to lose files or obey what
// was not its own: a journal planted with entries outside its folders, an archive
// without its row's file, release files named like the installation's temporaries and
// backups, and a file skipped with Continue. Each runs the program as the client does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "platform/environment.h"
#include "platform/exclusive_file.h"
#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "testing/cabinet_writer.h"
#include "testing/folder_tree.h"
#include "testing/installed_product.h"
#include "testing/test_programs.h"
#include "testing/update_server_fixture.h"
#include "update/engine/install_journal.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::WriteTestFile;
using Tree = std::map<std::string, std::string>;
namespace fs = std::filesystem;
constexpr char kSep = platform::kPathSeparator;

class InstallCasesProgramTest : public testing_support::UpdateServerTest {
 protected:
  ~InstallCasesProgramTest() override {
    for (const char* name : {"ZENTU_WIZARD_BUTTONS", "ZENTU_MESSAGE_BOX_ANSWERS"}) platform::UnsetEnv(name);
  }
  std::string DataFolder() const { return *platform::DocumentsFolder() + kSep + "kovra" + kSep + "im" + kSep; }
  std::string Path(const std::string& relative) const {
    std::string path = m_installFolder + relative;
    for (char& c : path)
      if (c == '\\' || c == '/') c = kSep;
    return path;
  }
  // The whole update as the client starts it with the wizard: check, download, install.
  void RunWholeUpdate() {
    platform::SetEnv("ZENTU_WIZARD_BUTTONS", "next,next");
    ASSERT_EQ(platform::RunProgramAndWait(testing_support::ProgramBeside("update"), {"uicheck"},
                                          m_sandbox.Root() + kSep + "output.txt", testing_support::kProgramTimeLimit),
              0);
  }
  std::string ProgramLog() const {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(platform::PathFromUtf8(DataFolder()), error))
      if (platform::PathToUtf8(entry.path().filename()).rfind("update2", 0) == 0)
        text += ReadTestFile(platform::PathToUtf8(entry.path()));
    return text;
  }
  // The product 3.5.0.4 installed with these files, all in its version list.
  void Install(const std::map<std::string, std::string>& files) {
    std::string list;
    for (const auto& [name, content] : files) {
      WriteTestFile(Path(name), content);
      list += name + ":3.5.0.4:1:0\r\n";
    }
    WriteTestFile(m_installFolder + "allverx.dat", list);
  }
  // One cabinet of the release made again with these entries.
  void PutCabinet(const std::string& name, const std::vector<testing_support::CabinetEntry>& entries) {
    std::string path = m_releaseFolder + kSep + name;
    for (char& c : path)
      if (c == '\\') c = kSep;
    ASSERT_TRUE(testing_support::WriteCabinet(path, entries));
  }
};

TEST_F(InstallCasesProgramTest, EachCase) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::function<void()> run;
    std::function<void()> check;
  };
  const std::string outside = m_sandbox.Folder("outside") + kSep;
  std::unique_ptr<platform::ExclusiveFile> held;
  const Case cases[] = {
      {"a planted journal's entries outside the installation and data folders are not obeyed",
       [&] {
         WriteTestFile(outside + "victim.txt", "victim");
         fs::create_directories(platform::PathFromUtf8(outside + "empty"));
         std::string journal = EncodeJournalRecord({InstallJournalRecord::Kind::kBegin, {"3.6.0.1", "", "", "3.5.0.4"}});
         journal += EncodeJournalRecord({InstallJournalRecord::Kind::kFolder, {outside + "empty"}});
         journal += EncodeJournalRecord({InstallJournalRecord::Kind::kNew, {outside + "victim.txt"}});
         WriteTestFile(DataFolder() + kJournalFileName, journal);
         PutRelease("version.dat", "im:3.5.0.4\r\n");
       },
       [&] {
         ASSERT_EQ(platform::RunProgramAndWait(testing_support::ProgramBeside("update"), {"check"},
                                               m_sandbox.Root() + kSep + "output.txt", testing_support::kProgramTimeLimit),
                   0);
       },
       [&] {
         EXPECT_EQ(ReadTestFile(outside + "victim.txt"), "victim");
         EXPECT_TRUE(fs::is_directory(platform::PathFromUtf8(outside + "empty")));
         EXPECT_NE(ProgramLog().find("[error]journal entry refused, outside the installation and data folders: " + outside +
                                     "victim.txt"),
                   std::string::npos);
         EXPECT_FALSE(fs::exists(platform::PathFromUtf8(DataFolder() + kJournalFileName)));
       }},
      {"an archive without its row's file fails the extraction with 132 and is rolled back",
       [&] {
         Install({{"bin\\core.dll", "3.5 core"}, {"readme.txt", "3.5 readme"}});
         PutBuiltRelease({{"bin\\core.dll", "3.6 core"}, {"readme.txt", "3.6 readme"}});
         PutCabinet("readme.txt.dat", {{"other.txt", "not the readme"}});
       },
       [&] { RunWholeUpdate(); },
       [&] {
         EXPECT_EQ(ReadTestFile(Path("bin\\core.dll")), "3.5 core");
         EXPECT_EQ(ReadTestFile(Path("readme.txt")), "3.5 readme");
         EXPECT_FALSE(fs::exists(platform::PathFromUtf8(Path("bin\\core.dll.backup"))));
         EXPECT_NE(ReadTestFile(m_installFolder + "allverx.dat").find("readme.txt:3.5.0.4"), std::string::npos);
         EXPECT_NE(ProgramLog().find("holds no readme.txt"), std::string::npos) << ProgramLog();
         bool reported = false;
         for (const std::string& report : m_server.StatusReports())
           reported = reported || report.find("s=setup&sc=132&") != std::string::npos;
         EXPECT_TRUE(reported);
       }},
      {"a release holding X and X.backup keeps both",
       [&] {
         Install({{"readme.txt", "3.5 readme"}, {"readme.txt.backup", "3.5 readme's own backup"}});
         PutBuiltRelease({{"readme.txt", "3.6 readme"}, {"readme.txt.backup", "3.6 readme's own backup"}});
       },
       [&] { RunWholeUpdate(); },
       [&] {
         EXPECT_EQ(ReadTestFile(Path("readme.txt")), "3.6 readme");
         EXPECT_EQ(ReadTestFile(Path("readme.txt.backup")), "3.6 readme's own backup");
         for (const char* name : {"readme.txt.backup2", "readme.txt.backup.backup"})
           EXPECT_FALSE(fs::exists(platform::PathFromUtf8(Path(name)))) << name;
       }},
      {"a cabinet entry named like a temporary beside its file keeps both",
       [&] {
         Install({{"bin\\core.dll", "3.5 core"}});
         PutBuiltRelease({{"bin\\core.dll", "3.6 core"}});
         PutCabinet("bin\\core.dll.dat", {{"core.dll.partial", "a file of the product"}, {"core.dll", "3.6 core"}});
       },
       [&] { RunWholeUpdate(); },
       [&] {
         EXPECT_EQ(ReadTestFile(Path("bin\\core.dll")), "3.6 core");
         EXPECT_EQ(ReadTestFile(Path("bin\\core.dll.partial")), "a file of the product");
       }},
      {"a file skipped with Continue keeps its old row in the local list",
       [&] {
         Install({{"bin\\core.dll", "3.5 core"}, {"readme.txt", "3.5 readme"}});
         PutBuiltRelease({{"bin\\core.dll", "3.6 core"}, {"readme.txt", "3.6 readme"}});
         held = platform::ExclusiveFile::OpenExisting(Path("bin\\core.dll"));
         ASSERT_TRUE(held);
         platform::SetEnv("ZENTU_MESSAGE_BOX_ANSWERS", "continue");
       },
       [&] {
         RunWholeUpdate();
         held.reset();
       },
       [&] {
         EXPECT_EQ(ReadTestFile(Path("bin\\core.dll")), "3.5 core");
         EXPECT_EQ(ReadTestFile(Path("readme.txt")), "3.6 readme");
         const std::string list = ReadTestFile(m_installFolder + "allverx.dat");
         EXPECT_NE(list.find("bin\\core.dll:3.5.0.4:1:0\r\n"), std::string::npos) << list;
         EXPECT_NE(list.find("readme.txt:3.6.0.1:"), std::string::npos) << list;
         EXPECT_NE(ProgramLog().find("[error]failed to extract " + Path("bin\\core.dll") + ", can't access."),
                   std::string::npos);
         EXPECT_NE(ProgramLog().find("[info]success to setup."), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A machine of its own for each case.
    fs::remove_all(platform::PathFromUtf8(m_installFolder));
    testing_support::InstallProduct({m_installFolder, "3.5.0.4", "1.0.0.1"});
    fs::remove_all(platform::PathFromUtf8(DataFolder()));
    fs::remove_all(platform::PathFromUtf8(m_releaseFolder));
    fs::create_directories(platform::PathFromUtf8(m_releaseFolder));
    fs::remove_all(platform::PathFromUtf8(m_sandbox.Root() + kSep + "new-product"));
    c.setUp();
    c.run();
    c.check();
    platform::UnsetEnv("ZENTU_MESSAGE_BOX_ANSWERS");
  }
}

}  // namespace
