// Test-only: the updater program with a fault seam that ends the process at the N-th
// file operation of its installation (ZENTU_TEST_CRASH_AT), as a kill or a power cut
// would: nothing is cleaned up or flushed. With ZENTU_TEST_OPERATIONS_FILE, every
// operation is appended there, one line each, before it runs.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/program_entry.h"
#include "update/ui/update_app.h"
#include "update/util/file_fault.h"

namespace {

constexpr int kCrashExitCode = 86;

}  // namespace

int ProgramMain(std::vector<std::string> args) {
  const long crashAt = std::atol(platform::GetEnv("ZENTU_TEST_CRASH_AT").value_or("0").c_str());
  const std::string operations = platform::GetEnv("ZENTU_TEST_OPERATIONS_FILE").value_or("");
  // Counted on whichever thread installs; the hook may run on more than one.
  std::atomic<long> count{0};
  ScopedFileFault fault([&](FileOperation operation, const std::string& path) {
    const long number = ++count;
    if (!operations.empty()) {
      if (std::FILE* file = platform::OpenFile(operations, "ab")) {
        std::fprintf(file, "%ld %d %s\n", number, static_cast<int>(operation), path.c_str());
        std::fclose(file);
      }
    }
    if (number == crashAt) std::_Exit(kCrashExitCode);
    return false;
  });
  CUpdateApp app;
  if (app.InitInstance(args)) app.RunMessageLoop();
  app.ExitInstance();
  return 0;
}
