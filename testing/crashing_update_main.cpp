// Test-only: the updater program with file operations that end the process at the N-th
// change (ZENTU_TEST_CRASH_AT), as a kill or a power cut would: nothing is cleaned up or
// flushed. With ZENTU_TEST_OPERATIONS_FILE, every change is appended there, one line
// each, before it runs.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/program_entry.h"
#include "testing/faulting_file_operations.h"
#include "update/ui/update_app.h"

namespace {

constexpr int kCrashExitCode = 86;

}  // namespace

int ProgramMain(std::vector<std::string> args) {
  const long crashAt = std::atol(platform::GetEnv("ZENTU_TEST_CRASH_AT").value_or("0").c_str());
  const std::string operations = platform::GetEnv("ZENTU_TEST_OPERATIONS_FILE").value_or("");
  // Counted on whichever thread changes files; the hook may run on more than one.
  static std::atomic<long> count{0};
  // Outlives the process's engine, which is destroyed at exit.
  static testing_support::CFaultingFileOperations files;
  files.SetHook([crashAt, operations](FileOperation operation, const std::string& path) {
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
  UpdateServices services;
  services.files = &files;
  CUpdateApp app(services);
  if (app.InitInstance(args)) app.RunMessageLoop();
  app.ExitInstance();
  return 0;
}
