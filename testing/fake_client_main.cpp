// Test-only program that plays the running product: holds the named mutexes it is
// given, then sleeps until it is ended (or the time runs out).
//   zentu-test-client <milliseconds> <mutex name>...
// With ZENTU_TEST_RECORD_FILE set it plays a browser or a started program instead: it
// appends its arguments to that file, one per line, then a line "--", and ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/named_mutex.h"
#include "platform/program_entry.h"

int ProgramMain(std::vector<std::string> args) {
  if (const auto record = platform::GetEnv("ZENTU_TEST_RECORD_FILE"); record && !record->empty()) {
    std::FILE* file = platform::OpenFile(*record, "ab");
    if (!file) return 1;
    for (std::size_t i = 1; i < args.size(); ++i) std::fprintf(file, "%s\n", args[i].c_str());
    std::fputs("--\n", file);
    std::fclose(file);
    return 0;
  }
  std::vector<std::unique_ptr<platform::NamedMutex>> held;
  for (std::size_t i = 2; i < args.size(); ++i) held.push_back(std::make_unique<platform::NamedMutex>(args[i]));
  if (args.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[1].c_str())));
  return 0;
}
