// The running product: is it there, and ending it before files are replaced.
#include <chrono>

#include "update/engine/update_engine.h"

int CUpdateEngine::IsClientRunning() {
  // Both are asked: each mutex is made and dropped at once.
  const bool client = Processes().MutexExists(kClientMutexName);
  const bool webHelper = Processes().MutexExists(kWebHelperMutexName);
  return client || webHelper ? 1 : 0;
}

void CUpdateEngine::KillProcessesByName(const std::string& executableName) {
  constexpr std::uint32_t kKilledExitCode = 4;
  for (const std::uint32_t process : Processes().FindByName(executableName)) {
    Processes().Terminate(process, kKilledExitCode);
    // Gives the ended process time to release its files and mutexes: its end, at most
    // 300 ms as ever.
    Processes().WaitForExit(process, std::chrono::milliseconds(300));
  }
}
