// Test-only: the post-setup stage of an installation of 3.6.0.1 over 3.5.0.4, for
// the post-setup tests of both targets.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "testing/test_programs.h"
#include "testing/engine_server_fixture.h"
#include "update/util/update_strings.h"

namespace post_setup_testing {

using testing_support::ReadTestFile;
using testing_support::WriteTestFile;

constexpr char kSep = platform::kPathSeparator;
inline const std::string kOldList = "a.txt:3.5.0.4:1:0\r\n";
inline const std::string kNewList = "a.txt:3.6.0.1:2:0\r\n";

// Progress texts (notice 11) as the dialog receives them.
class ProgressRecorder : public IUpdateNotify {
 public:
  int Notify(const UpdateNotice& notice) override {
    if (notice.code == kNoticeProgressText) texts.emplace_back(reinterpret_cast<const char*>(notice.firstValue));
    return 0;
  }
  std::vector<std::string> texts;
};

// The post-setup stage of an installation of 3.6.0.1 over 3.5.0.4, after the
// extraction: the journal is open, the server's version list is in the update folder.
// Programs and libraries count as signed when the test says so.
class PostSetupTest : public testing_support::EngineServerTest {
 protected:
  PostSetupTest() {
    m_engine->m_notify = &m_progress;
    m_trust.CheckWith([this](const std::string& path, std::string& reason) {
      if (m_signed.count(path)) return true;
      reason = "not signed";
      return false;
    });
    WriteTestFile(m_installFolder + "allverx.dat", kOldList);
    WriteTestFile(m_engine->m_config.m_updateFolder + "allverx.dat", kNewList);
    m_engine->m_journal.SetPath(m_engine->m_config.m_dataFolder + kJournalFileName);
    EXPECT_TRUE(m_engine->m_journal.Begin({"3.6.0.1", "1.0.0.1", "3.6", "3.5.0.4"}));
    platform::SetEnv("ZENTU_TEST_RECORD_FILE", m_record);
  }
  ~PostSetupTest() override { platform::UnsetEnv("ZENTU_TEST_RECORD_FILE"); }

  // A copy of a test program or library under a name inside the installation folder
  // ("/" separated), signed unless told otherwise.
  std::string InstallCopy(const std::string& built, const std::string& name, bool isSigned = true) {
    const std::string path = m_installFolder + Local(name);
    std::filesystem::create_directories(platform::PathFromUtf8(path).parent_path());
    std::filesystem::copy_file(platform::PathFromUtf8(built), platform::PathFromUtf8(path));
    if (isSigned) m_signed.insert(path);
    return path;
  }
  static std::string Local(std::string path) {
    for (char& c : path)
      if (c == '/' || c == '\\') c = kSep;
    return path;
  }
  int Run(const std::string& script) {
    PutRelease("postsetup.dat", script);
    return m_engine->RunPostSetup();
  }
  bool VersionListReplaced() const { return ReadTestFile(m_installFolder + "allverx.dat") == kNewList; }
  std::string Client() const { return testing_support::ProgramBeside("zentu-test-client"); }

  ProgressRecorder m_progress;
  std::set<std::string> m_signed;
  const std::string m_record = m_sandbox.Folder("record") + kSep + "started.txt";
};

}  // namespace post_setup_testing
