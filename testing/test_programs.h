// Test-only: the programs and libraries that tests start or load, found beside the
// running test program (every target is built into one folder).
#pragma once

#include <string>

namespace testing_support {

// A program of the build by name ("update", "zentu-test-sleeper"), with the target's
// suffix.
std::string ProgramBeside(const std::string& name);
// A shared library of the build by name ("tessel"), with the target's suffix.
std::string LibraryBeside(const std::string& name);

}  // namespace testing_support
