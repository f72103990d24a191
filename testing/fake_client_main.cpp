// Test-only program that plays the running product: holds the named mutexes it is
// given, then sleeps until it is ended (or the time runs out).
//   zentu-test-client <milliseconds> <mutex name>...
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/program_entry.h"

int ProgramMain(std::vector<std::string> args) {
  std::vector<std::unique_ptr<platform::NamedMutex>> held;
  for (std::size_t i = 2; i < args.size(); ++i) held.push_back(std::make_unique<platform::NamedMutex>(args[i]));
  if (args.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[1].c_str())));
  return 0;
}
