#include "update/engine/self_update.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "platform/filesystem.h"
#include "testing/cabinet_writer.h"
#include "testing/engine_server_fixture.h"
#include "update/engine/update_engine.h"

namespace {

TEST(SelfUpdateHandOver, ModesFollowTheRunThatStartedIt) {
  struct Case {
    int automatic;
    std::uint32_t runMode;
    int upToDate;
    const char* copyMode;
    const char* newUpdaterMode;
  };
  const Case cases[] = {
      {1, kModeCheck, 0, "selfsetup", "check"},
      {0, kModeUiCheck, 0, "uiselfsetup", "uicheck"},
      {0, kModeUiCheck, 1, "uiselfsetup", "uicheck"},
      {0, kModeUpdate, 1, "selfsetup", "check"},
      {0, kModeUpdate, 0, "uiselfsetup", "uicheck"},
  };
  for (const Case& c : cases) {
    // The up-to-date flag decides only in the update rows: 1 gives "selfsetup", 0 gives
    // "uiselfsetup".
    const std::string copyMode = SelfSetupMode(c.automatic, c.runMode, c.upToDate);
    EXPECT_EQ(copyMode, c.copyMode) << c.runMode;
    EXPECT_STREQ(CheckModeAfterSelfSetup(copyMode == "uiselfsetup"), c.newUpdaterMode) << c.runMode;
  }
}

TEST(SelfUpdateHandOver, OptionsFollowTheHandleInOrderEachOnlyWhenSet) {
  EXPECT_EQ(SelfUpdateArguments({"selfsetup", 7, 1234, "a b", "mirror.example:81"}),
            (std::vector<std::string>{"selfsetup", "tsync=7", "ppw=1234", "um=a b", "uph=mirror.example:81"}));
  // A zero window and empty texts add no argument.
  EXPECT_EQ(SelfUpdateArguments({"check", 9, 0, "", ""}), (std::vector<std::string>{"check", "tsync=9"}));
  EXPECT_EQ(SelfUpdateArguments({"uicheck", 9, 0, "", "h"}), (std::vector<std::string>{"uicheck", "tsync=9", "uph=h"}));
}

// The copy's part of a self-update with each of its file changes failing in turn: the
// installed updater is the old one and nothing is started, unless the new one is in
// place; then it is started, once.
class SelfUpdateInstallTest : public testing_support::EngineServerTest {
 protected:
  // Every process call as the system's, but programs are only recorded.
  struct RecordedStarts : testing_support::ForwardingProcesses {
    bool Start(const std::string& program, const std::vector<std::string>&) override {
      started.push_back(program);
      return true;
    }
    std::vector<std::string> started;
  };
  SelfUpdateInstallTest() {
    m_processes.ForwardTo(&m_starts);
    m_trust.CheckWith([](const std::string&, std::string&) { return true; });
    PutRelease("version.dat", "selfUpdate:1.0.0.2\r\n");
  }
  RecordedStarts m_starts;
};

TEST_F(SelfUpdateInstallTest, AFailureAtAnyChangeKeepsTheInstalledUpdater) {
  const std::string installed = m_installFolder + "RUDU.exe";
  std::set<FileOperation> failedKinds;
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    testing_support::WriteTestFile(installed, "old updater");
    ASSERT_TRUE(testing_support::WriteCabinet(m_engine->m_config.m_updateFolder + "RUDU.exe.dat",
                                              {{"RUDU.exe", "new updater"}}));
    m_starts.started.clear();
    int seen = 0;
    std::optional<FileOperation> failed;
    int result = 0;
    {
      testing_support::ScopedFileFault fault(m_files, [&](FileOperation operation, const std::string&) {
        if (++seen != failAt) return false;
        failed = operation;
        return true;
      });
      result = m_engine->InstallSelf(0);
    }
    const bool replaced = testing_support::ReadTestFile(installed) == "new updater";
    if (!replaced) {
      EXPECT_EQ(testing_support::ReadTestFile(installed), "old updater");
      EXPECT_EQ(result, 0);
      EXPECT_EQ(m_engine->m_resultCode, kResultUpdaterNotInstalled);
      EXPECT_TRUE(m_starts.started.empty());
    } else {
      EXPECT_EQ(m_starts.started, std::vector<std::string>{installed});
    }
    if (!failed) {  // every change had its failure: the last run went through
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(replaced);
      break;
    }
    failedKinds.insert(*failed);
    ASSERT_LT(failAt, 20);
  }
  // The extraction into the staging folder, the move into place and the staging folder's removal.
  EXPECT_TRUE(failedKinds.count(FileOperation::kExtractCabinet));
  EXPECT_TRUE(failedKinds.count(FileOperation::kReplace));
  EXPECT_TRUE(failedKinds.count(FileOperation::kRemoveEmptyFolder));
}

}  // namespace
