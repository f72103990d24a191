#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/filesystem.h"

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

// A program that ends on its own after about 300 ms.
std::pair<std::string, std::vector<std::string>> Sleeper() {
#if defined(_WIN32)
  return {"C:\\windows\\system32\\cmd.exe", {"/c", "ping -n 1 -w 300 10.255.255.1 >nul"}};
#else
  return {"/bin/sleep", {"0.3"}};
#endif
}

TEST(Process, WaitsUntilTheOtherProcessHasEnded) {
  const auto [program, arguments] = Sleeper();
  const auto started = std::chrono::steady_clock::now();
  const auto pid = StartProgram(program, arguments);
  ASSERT_TRUE(pid);
  const auto handle = OpenProcessWaitHandle(*pid);
  ASSERT_TRUE(handle);
  EXPECT_TRUE(WaitForInheritedProcess(*handle));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  EXPECT_FALSE(WaitForInheritedProcess(*handle));  // the wait closed the handle
}

TEST(Process, RunAndWaitGivesTheExitCode) {
#if defined(_WIN32)
  EXPECT_EQ(RunProgramAndWait("C:\\windows\\system32\\cmd.exe", {"/c", "exit 3"}), 3);
#else
  EXPECT_EQ(RunProgramAndWait("/bin/sh", {"-c", "exit 3"}), 3);
#endif
  EXPECT_EQ(RunProgramAndWait("/no/such/program", {}), std::nullopt);
}

}  // namespace
}  // namespace platform
