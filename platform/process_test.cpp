#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/state_root.h"
#include "testing/state_root_sandbox.h"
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
  const std::string sleeper = testing_support::ProgramBeside("zentu-test-sleeper");
  EXPECT_EQ(RunProgramAndWait(sleeper, {"0", "3"}), 3);
  EXPECT_EQ(RunProgramAndWait(sleeper, {"0", "4"}, std::chrono::seconds(60)), 4);
  EXPECT_EQ(RunProgramAndWait(testing_support::ProgramBeside("no-such-program"), {}), std::nullopt);
  // Past its time limit the program is ended: no exit code, and no wait for its 20 s.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgramAndWait(sleeper, {"20000", "5"}, std::chrono::milliseconds(100)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(Process, FindsProgramsByNameAndEndsThem) {
  const testing_support::StateRootSandbox sandbox;
  const std::string sleeper = testing_support::ProgramBeside("zentu-test-sleeper");
  const auto pid = StartProgram(sleeper, {"20000"});
  ASSERT_TRUE(pid);
  const auto handle = OpenProcessWaitHandle(*pid);
  ASSERT_TRUE(handle);
  const std::string name = PathFromUtf8(sleeper).filename().string();
  std::vector<std::uint32_t> found;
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

TEST(Process, WaitsForAnExitWithinATimeLimit) {
  const auto pid = StartProgram(testing_support::ProgramBeside("zentu-test-sleeper"), {"20000"});
  ASSERT_TRUE(pid);
  EXPECT_FALSE(WaitForProcessExit(*pid, std::chrono::milliseconds(50)));
  EXPECT_TRUE(TerminateProcessById(*pid));
  EXPECT_TRUE(WaitForProcessExit(*pid, std::chrono::seconds(20)));
  EXPECT_TRUE(WaitForProcessExit(*pid, std::chrono::milliseconds(0)));  // still ended
}

#if !defined(_WIN32)
// A machine is a state root: programs started under another one are not found, however
// the same folder is spelled.
TEST(Process, FindsByNameOnlyTheProgramsOfItsOwnStateRoot) {
  testing_support::StateRootSandbox sandbox;
  const std::string home = sandbox.Folder("home");
  const std::string root = sandbox.Folder("home/.local/state/zentu");
  std::filesystem::create_directory_symlink(root, sandbox.Root() + "/link");
  const testing_support::ScopedStateRoot own(root);
  struct Case {
    const char* name;
    std::optional<std::string> stateRoot;  // empty: unset, the default below HOME
    bool found;
  };
  const std::vector<Case> cases = {
      {"the same folder", root, true},
      {"through a symbolic link", sandbox.Root() + "/link", true},
      {"with a trailing separator", root + "/", true},
      {"the default below the same HOME", std::nullopt, true},
      {"another folder", sandbox.Folder("other"), false},
      {"a folder that does not exist", sandbox.Root() + "/missing", false},
  };
  const std::string sleeper = testing_support::ProgramBeside("zentu-test-sleeper");
  const auto previousHome = GetEnv("HOME");
  const auto previousXdg = GetEnv("XDG_STATE_HOME");
  std::vector<std::uint32_t> started;
  for (const Case& c : cases) {
    SetEnv("HOME", home);
    UnsetEnv("XDG_STATE_HOME");
    if (c.stateRoot) {
      SetEnv(kStateRootVariable, *c.stateRoot);
    } else {
      UnsetEnv(kStateRootVariable);
    }
    const auto pid = StartProgram(sleeper, {"20000"});
    SetEnv(kStateRootVariable, root);
    ASSERT_TRUE(pid) << c.name;
    started.push_back(*pid);
  }
  if (previousHome) SetEnv("HOME", *previousHome);
  if (previousXdg) SetEnv("XDG_STATE_HOME", *previousXdg);

  const std::string name = PathFromUtf8(sleeper).filename().string();
  std::vector<std::uint32_t> expected;
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (cases[i].found) expected.push_back(started[i]);
  std::sort(expected.begin(), expected.end());
  // A started program shows once it has replaced the starter's copy of this process.
  std::vector<std::uint32_t> found;
  for (int i = 0; i < 500 && found != expected; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    found = FindProcessesByName(name);
    std::sort(found.begin(), found.end());
  }
  EXPECT_EQ(found, expected);
  for (const std::uint32_t pid : started) {
    EXPECT_TRUE(TerminateProcessById(pid));
    EXPECT_TRUE(WaitForProcessExit(pid, std::chrono::seconds(20)));
  }
}
#endif

#if !defined(_WIN32)  // Windows opens documents through the shell, which needs a desktop
TEST(Process, OpensADocumentWithTheConfiguredOpener) {
  const auto previous = GetEnv("ZENTU_OPENER");
  SetEnv("ZENTU_OPENER", testing_support::ProgramBeside("zentu-test-sleeper"));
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
