/*
 * Exercises the process functions against real child processes, mostly a small helper program that
 * stands beside the test and is given a time in milliseconds and, optionally, an exit code. The
 * tests start it, open a wait handle by its process number, and then wait for it, find it by name
 * or end it. The wait handle is opened while the helper still runs, and the successful wait uses
 * it up.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "testing/test_programs.h"

namespace platform {
namespace {

TEST(Process, WaitForAnInvalidHandleFailsAtOnce) {
  EXPECT_FALSE(WaitForInheritedProcess(0));
  EXPECT_FALSE(WaitForInheritedProcess(-1));
  // A positive number that passes the range check but is not expected to be open in the test
  // process.
  EXPECT_FALSE(WaitForInheritedProcess(987654));
}

TEST(Process, OwnPathIsAbsolute) {
  const std::string path = CurrentProgramPath();
  EXPECT_TRUE(PathFromUtf8(path).is_absolute()) << path;
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(Process, WaitsUntilTheOtherProcessHasEnded) {
  const auto started = std::chrono::steady_clock::now();
  const auto pid = StartProgram(testing_support::ProgramBeside("zentu-test-sleeper"), {"300"});
  ASSERT_TRUE(pid);
  const auto handle = OpenProcessWaitHandle(*pid);
  ASSERT_TRUE(handle);
  EXPECT_TRUE(WaitForInheritedProcess(*handle));
  // The helper sleeps 300 ms; the bound of 250 leaves 50 ms of room for coarse timers.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  EXPECT_FALSE(WaitForInheritedProcess(*handle));  // the wait closed the handle
}

TEST(Process, RunAndWaitGivesTheExitCodeAndPassesArgumentsWhole) {
  // The second argument is the exit code the helper is to return.
  EXPECT_EQ(RunProgramAndWait(testing_support::ProgramBeside("zentu-test-sleeper"), {"0", "3"}), 3);
  EXPECT_EQ(RunProgramAndWait(testing_support::ProgramBeside("no-such-program"), {}), std::nullopt);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(Process, FindsProgramsByNameAndEndsThem) {
  const std::string sleeper = testing_support::ProgramBeside("zentu-test-sleeper");
  const auto pid = StartProgram(sleeper, {"20000"});
  ASSERT_TRUE(pid);
  // Opened before the process is ended, so that the wait below has something to wait on.
  const auto handle = OpenProcessWaitHandle(*pid);
  ASSERT_TRUE(handle);
  const std::string name = PathFromUtf8(sleeper).filename().string();
  std::vector<std::uint32_t> found;
  // Looks up to 100 times, 10 ms apart, so the new process has about a second to show up in the
  // list.
  for (int i = 0; i < 100 && found.empty(); ++i) {
    found = FindProcessesByName(name);
    if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(std::find(found.begin(), found.end(), *pid), found.end());
  // Names are compared without regard to case.
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(FindProcessesByName(upper).empty());
  EXPECT_TRUE(TerminateProcessById(*pid));
  EXPECT_TRUE(WaitForInheritedProcess(*handle));  // ended long before its 20 s
  EXPECT_TRUE(FindProcessesByName("no-such-program.exe").empty());
}

#if !defined(_WIN32)  // Windows opens documents through the shell, which needs a desktop
TEST(Process, OpensADocumentWithTheConfiguredOpener) {
  // The variable belongs to the whole test process, so its former state is put back at the end.
  // The checks in between are EXPECT, which does not leave the test early and skip that.
  const auto previous = GetEnv("ZENTU_OPENER");
  SetEnv("ZENTU_OPENER", testing_support::ProgramBeside("zentu-test-sleeper"));
  // The target doubles as the helper's sleeping time, so 0 lets it end at once.
  EXPECT_TRUE(OpenDocument("0"));
  SetEnv("ZENTU_OPENER", "/no/such/opener");
  EXPECT_FALSE(OpenDocument("http://example.invalid/"));
  if (previous) {
    SetEnv("ZENTU_OPENER", *previous);
  } else {
    UnsetEnv("ZENTU_OPENER");
  }
}
#endif

}  // namespace
}  // namespace platform
