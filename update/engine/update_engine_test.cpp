#include "update/engine/update_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <filesystem>

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "update/util/install_settings.h"

namespace {

constexpr char kSep = platform::kPathSeparator;

// Keeps a copy of each notice for checks after the run. Pointers inside a notice are dead by then,
// so only plain values such as the code may be looked at.
class RecordingNotify : public IUpdateNotify {
 public:
  int Notify(const UpdateNotice& notice) override {
    m_notices.push_back(notice);
    return 0;
  }
  std::vector<UpdateNotice> m_notices;
};

class UpdateEngineTest : public testing_support::SandboxTest {
 protected:
  void SetUp() override { m_installFolder = testing_support::InstallProduct({m_sandbox.Folder("Product") + kSep}); }
  // Builds the name from the local date at the moment of the call. The Documents folder must
  // exist, as the result is dereferenced unchecked.
  std::string RunLogPath() const {
    return *platform::DocumentsFolder() + kSep + "kovra" + kSep + "im" + kSep + "update" +
           platform::FormatLocalTime(platform::NowSeconds(), "%Y%m%d") + ".log";
  }
  std::string m_installFolder;
};

TEST(CacheBustingText, TimeThenRandomPartWithoutLeadingZeros) {
  EXPECT_EQ(FormatCacheBustingText(905, 42), "90542");
  // The random part is not padded: 905 and 7 give 9057, not 90507.
  EXPECT_EQ(FormatCacheBustingText(905, 7), "9057");
  EXPECT_EQ(FormatCacheBustingText(0x1'0000'0005LL, 0), "50");  // the time as 32 bits
}

TEST(WorkerWindowThread, AWindowThatCannotBeMadeIsReportedAndEndsTheThread) {
  struct Handler : IWorkerHandler {
    void OnWorkerWindowCreated(platform::MessageWindow* window) override {
      told = true;
      created = window;
    }
    std::optional<std::intptr_t> OnWorkerMessage(const platform::WindowMessage&) override { return 0; }
    void OnWorkerWindowDestroyed() override { destroyed = true; }
    bool told = false, destroyed = false;
    platform::MessageWindow* created = nullptr;
  } handler;
  // Called directly, so the thread's body runs on the test's own thread and its return value can
  // be checked.
  EXPECT_EQ(WorkerWindowThread(&handler, ""), 1);  // no class name: no class, no window
  EXPECT_TRUE(handler.told);  // so that whoever waits for the start is released
  EXPECT_EQ(handler.created, nullptr);
  // Only a window that was made can be destroyed, so this callback must stay silent.
  EXPECT_FALSE(handler.destroyed);
  EXPECT_EQ(WorkerWindowThread(nullptr), 1);
}

TEST_F(UpdateEngineTest, CheckAloneStartsTheWorkerAndNotifiesTheStart) {
  CUpdateEngine engine;
  RecordingNotify sink;
  const std::vector<std::string> args = {"update", "check"};
  EXPECT_EQ(engine.Run(args, &sink), 1);
  EXPECT_EQ(engine.m_runMode, kModeCheck);
  EXPECT_EQ(engine.m_automatic, 1);
  EXPECT_EQ(engine.m_umOption, "");
  EXPECT_EQ(engine.m_uphOption, "");
  EXPECT_EQ(engine.m_clientWindow, 0);
  EXPECT_FALSE(engine.m_cacheBustingText.empty());
  EXPECT_EQ(engine.m_config.m_installFolder, m_installFolder);
  EXPECT_NE(engine.m_workerWindow, nullptr);
  ASSERT_EQ(sink.m_notices.size(), 1u);
  EXPECT_EQ(sink.m_notices[0].code, kNoticeStarted);
  EXPECT_EQ(engine.Shutdown(), 1);
  EXPECT_EQ(engine.m_workerWindow, nullptr);
}

TEST_F(UpdateEngineTest, OptionsComeInAnyOrderAndTsyncWaitsForItsProcess) {
  const auto pid = platform::StartProgram(testing_support::ProgramBeside("zentu-test-sleeper"), {"300"});
  ASSERT_TRUE(pid);
  // The handle goes to the engine as decimal text in tsync, and Run must not return before the
  // sleeper has ended.
  const auto handle = platform::OpenProcessWaitHandle(*pid);
  ASSERT_TRUE(handle);
  CUpdateEngine engine;
  // The first element is the program's name. The value of um keeps its ampersand, and the zero
  // tsync and the bare 17 must neither fail the run nor disturb the other options.
  const std::vector<std::string> args = {"update", "uicheck", "uph=mirror.example", "ppw=1234",
                                         "um=x&y", "tsync=" + std::to_string(*handle), "tsync=0", "17"};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(engine.Run(args, nullptr), 1);
  // The clock starts after the sleeper was launched, so part of its 300 ms may be gone already;
  // the bound of 250 leaves room for that.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  EXPECT_EQ(engine.m_runMode, kModeUiCheck);
  EXPECT_EQ(engine.m_automatic, 0);
  EXPECT_EQ(engine.m_uphOption, "mirror.example");
  EXPECT_EQ(engine.m_clientWindow, 1234);
  EXPECT_EQ(engine.m_umOption, "x&y");
  engine.Shutdown();
}

TEST_F(UpdateEngineTest, ASecondInstanceEndsAtOnceAndDoesNothing) {
  platform::NamedMutex first(kSingleInstanceMutexName);
  ASSERT_TRUE(first.Owned());
  CUpdateEngine engine;
  RecordingNotify sink;
  const std::vector<std::string> args = {"update", "check"};
  EXPECT_EQ(engine.Run(args, &sink), 0);
  // No configuration, no thread and no notice: the mutex has to be tested before any of these
  // steps.
  EXPECT_EQ(engine.m_config.m_loaded, 0);
  EXPECT_FALSE(engine.m_workerThread.joinable());
  EXPECT_TRUE(sink.m_notices.empty());
  // The engine that was turned away must not release a mutex it does not own.
  EXPECT_TRUE(first.Owned());
}

TEST_F(UpdateEngineTest, NoArgumentDoesNothing) {
  CUpdateEngine engine;
  EXPECT_EQ(engine.Run(std::vector<std::string>{"update"}, nullptr), 0);
  EXPECT_EQ(engine.m_config.m_loaded, 0);
  EXPECT_FALSE(platform::NamedMutex::Exists(kSingleInstanceMutexName));
}

// The real program, in its own process on the sandboxed machine.
class UpdateProgramTest : public UpdateEngineTest {
 protected:
  static std::optional<int> RunUpdate(const std::vector<std::string>& args) {
    return platform::RunProgramAndWait(testing_support::ProgramBeside("update"), args, testing_support::kProgramTimeLimit);
  }
  bool DataFolderExists() const {
    return std::filesystem::exists(platform::PathFromUtf8(*platform::DocumentsFolder() + kSep + "kovra"));
  }
};

TEST_F(UpdateProgramTest, NoArgumentEndsWithZeroAndWritesNothing) {
  EXPECT_EQ(RunUpdate({}), 0);
  EXPECT_FALSE(DataFolderExists());
}

TEST_F(UpdateProgramTest, ASecondCheckWhileTheFirstHoldsTheMutexEndsAtOnce) {
  platform::NamedMutex first(kSingleInstanceMutexName);
  ASSERT_TRUE(first.Owned());
  EXPECT_EQ(RunUpdate({"check"}), 0);
  EXPECT_FALSE(DataFolderExists());  // no log, no configuration load
}

TEST_F(UpdateProgramTest, AStartedUpdaterWaitsForItsStarterBeforeTakingTheSingleInstanceMutex) {
  // The starter holds the mutex until it ends, as an updater handing over to its copy
  // does; the wait handle named by tsync= must survive the start of the program.
  const auto starter = platform::StartProgram(testing_support::ProgramBeside("zentu-test-client"),
                                              {"1500", kSingleInstanceMutexName});
  ASSERT_TRUE(starter);
  for (int i = 0; i < 1000 && !platform::NamedMutex::Exists(kSingleInstanceMutexName); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(platform::NamedMutex::Exists(kSingleInstanceMutexName));
  const auto handle = platform::OpenProcessWaitHandle(*starter);
  ASSERT_TRUE(handle);
  // An unknown mode: logged once the mutex is taken, after the wait.
  EXPECT_EQ(RunUpdate({"nosuchmode", "tsync=" + std::to_string(*handle)}), 0);
  EXPECT_TRUE(platform::WaitForProcessExit(*starter, std::chrono::milliseconds(0)))
      << "the updater ended before the process it was to wait for";
  EXPECT_NE(testing_support::ReadTestFile(RunLogPath()).find(" [error]failed update! bad parameters.\r\n"),
            std::string::npos);
}

TEST_F(UpdateProgramTest, Since26beta3WithAFurtherArgumentIsABadParameter) {
  EXPECT_EQ(RunUpdate({"since26beta3", "now"}), 0);
  // The exit code is 0 for bad parameters too, so only the log tells this case from a quiet end.
  EXPECT_NE(testing_support::ReadTestFile(RunLogPath()).find(" [error]failed update! bad parameters.\r\n"),
            std::string::npos);
  // Starts empty and must stay so: the rejected call may not leave a since26beta3 setting behind.
  std::string marker;
  ReadInstallSetting("since26beta3", &marker);
  EXPECT_EQ(marker, "");
}

}  // namespace
