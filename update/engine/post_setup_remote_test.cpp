// The post-setup stage over the real system services (processes, libraries, registry)
// against the reference server that scripts/with-test-servers.sh starts:
//   ZENTU_TEST_POSTSETUP_SERVER   its address
//   ZENTU_TEST_POSTSETUP_RELEASE  its release folder, where the test puts the script
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/registry.h"
#include "testing/engine_test.h"
#include "testing/test_programs.h"
#include "update/util/file_helpers.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::WriteTestFile;
constexpr char kSep = platform::kPathSeparator;

class PostSetupRemoteTest : public testing_support::EngineTest {
 protected:
  PostSetupRemoteTest()
      : EngineTest([] { return platform::GetEnv("ZENTU_TEST_POSTSETUP_SERVER").value_or(""); }),
        m_install(m_installFolder) {}
  void SetUp() override {
    const std::string server = platform::GetEnv("ZENTU_TEST_POSTSETUP_SERVER").value_or("");
    m_release = platform::GetEnv("ZENTU_TEST_POSTSETUP_RELEASE").value_or("");
    ASSERT_FALSE(server.empty() || m_release.empty())
        << "needs the post-setup server that scripts/with-test-servers.sh starts";
    platform::SetEnv("ZENTU_TEST_RECORD_FILE", m_record);
    m_trust.CheckWith([this](const std::string& path, std::string& reason) {
      reason = "not signed";
      return m_signed.count(path) != 0;
    });
    m_engine->m_journal.SetPath(m_engine->m_config.m_dataFolder + kJournalFileName);
    ASSERT_TRUE(m_engine->m_journal.Begin({"3.6.0.1", "1.0.0.1", "3.6", "3.5.0.4"}));
  }
  void TearDown() override { platform::UnsetEnv("ZENTU_TEST_RECORD_FILE"); }

  std::string Copy(const std::string& built, const std::string& name, bool isSigned) {
    const std::string path = m_install + name;
    std::filesystem::copy_file(platform::PathFromUtf8(built), platform::PathFromUtf8(path));
    if (isSigned) m_signed.insert(path);
    return path;
  }

  std::string m_release;
  const std::string m_install;
  const std::string m_record = m_sandbox.Folder("record") + kSep + "started.txt";
  std::set<std::string> m_signed;
};

TEST_F(PostSetupRemoteTest, AScriptRunsOverTheSystemsServices) {
  const std::string fix = Copy(testing_support::ProgramBeside("zentu-test-client"), "fix.exe", true);
  Copy(testing_support::ProgramBeside("zentu-test-client"), "unsigned.exe", false);
  const std::string server = Copy(testing_support::LibraryBeside("zentu-test-com-server"), "server.dll", true);
  WriteTestFile(m_install + "gone.dll", "gone");
  const std::string outside = WriteTestFile(m_sandbox.Root() + kSep + "outside.txt", "outside");
  WriteTestFile(m_install + "allverx.dat", "a.txt:3.5.0.4:1:0\r\n");
  WriteTestFile(m_engine->m_config.m_updateFolder + "allverx.dat", "a.txt:3.6.0.1:2:0\r\n");
  WriteTestFile(m_release + kSep + "postsetup.dat",
                "3.5.0.4:rm:${INSTDIR}fix.exe\r\n"
                "3.6.0.1:regdll:${INSTDIR}server.dll\r\n"
                "3.6.0.1:unregdll:${INSTDIR}server.dll\r\n"
                "3.6.0.1:rm:${INSTDIR}gone.dll\r\n"
                "3.6.0.1:rm:${INSTDIR}..\\outside.txt\r\n"
                "3.6.0.1:execwait:${INSTDIR}fix.exe:/S  a=b:c\r\n"
                "3.6.0.1:execwait:${INSTDIR}unsigned.exe:/S\r\n"
                "3.6.0.1:rm:${INSTDIR}allverx.dat\r\n");

  EXPECT_EQ(m_engine->RunPostSetup(), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultExecWaitFailed);
  EXPECT_TRUE(RunLogHas("[info]success regdll:" + server));
  EXPECT_TRUE(RunLogHas("[info]success unregdll:" + server));
  platform::RegKey probe;
  EXPECT_FALSE(probe.Open(platform::RegRoot::ClassesRoot, "CLSID\\{6F1D43B2-2C8A-4E55-9A07-3C1B0D7E5A11}"));
  EXPECT_TRUE(RunLogHas("[info]success rm:" + m_install + "gone.dll"));
  EXPECT_EQ(ReadTestFile(m_install + "gone.dll.backup"), "gone");
  EXPECT_TRUE(RunLogHas("[error]failed rm:" + m_install + "..\\outside.txt"));
  EXPECT_EQ(ReadTestFile(outside), "outside");
  EXPECT_TRUE(RunLogHas("[info]success execwait:" + fix + " /S  a=b:c"));
  EXPECT_TRUE(RunLogHas("[error]failed execwait:" + m_install + "unsigned.exe /S"));
  // Started once, waited for; the unsigned one never.
  EXPECT_EQ(ReadTestFile(m_record), "/S\na=b:c\n--\n");
  // The script stopped: the last line did not run, the version list stays.
  EXPECT_EQ(ReadTestFile(m_install + "allverx.dat"), "a.txt:3.5.0.4:1:0\r\n");
}

}  // namespace
