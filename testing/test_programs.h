// Test-only: the programs and libraries that tests start or load, found beside the
// running test program (every target is built into one folder).
#pragma once

#include <chrono>
#include <string>

namespace testing_support {

// How long a test lets a program of the build run (RunProgramAndWait's time limit)
// before it counts as hung: far above any normal run, sanitizers and a busy machine
// included, and below ctest's time-out, so that a hang fails with its own message.
inline constexpr std::chrono::milliseconds kProgramTimeLimit = std::chrono::minutes(4);

// A program of the build by name ("update", "zentu-test-sleeper"), with the target's
// suffix.
std::string ProgramBeside(const std::string& name);
// A shared library of the build by name ("tessel"), with the target's suffix.
std::string LibraryBeside(const std::string& name);

}  // namespace testing_support
