#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/filesystem.h"
#include "testing/test_programs.h"

namespace platform {
namespace {

TEST(Process, WaitForAnInvalidHandleFailsAtOnce) {
  EXPECT_FALSE(WaitForInheritedProcess(0));
  EXPECT_FALSE(WaitForInheritedProcess(-1));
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
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  EXPECT_FALSE(WaitForInheritedProcess(*handle));  // the wait closed the handle
}

TEST(Process, RunAndWaitGivesTheExitCodeAndPassesArgumentsWhole) {
  EXPECT_EQ(RunProgramAndWait(testing_support::ProgramBeside("zentu-test-sleeper"), {"0", "3"}), 3);
  EXPECT_EQ(RunProgramAndWait(testing_support::ProgramBeside("no-such-program"), {}), std::nullopt);
}

}  // namespace
}  // namespace platform
