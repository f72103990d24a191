// Test-only program: sleeps for the given milliseconds, then exits with the given code.
//   zentu-test-sleeper <milliseconds> [exit code]
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc > 1) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
  return argc > 2 ? std::atoi(argv[2]) : 0;
}
