// The running product: is it there, and ending it before files are replaced.
#include <chrono>

#include "platform/named_mutex.h"
#include "platform/process.h"
#include "update/engine/update_engine.h"

int CUpdateEngine::IsClientRunning() {
  // Each mutex is made and dropped at once: only whether it existed matters.
  const platform::NamedMutex client(kClientMutexName);
  const platform::NamedMutex webHelper(kWebHelperMutexName);
  return client.AlreadyExisted() || webHelper.AlreadyExisted() ? 1 : 0;
}

void CUpdateEngine::KillProcessesByName(const std::string& executableName) {
  constexpr std::uint32_t kKilledExitCode = 4;
  for (const std::uint32_t process : platform::FindProcessesByName(executableName, platform::NameMatch::Exact)) {
    platform::TerminateProcessById(process, kKilledExitCode);
    // Gives the ended process time to release its files and mutexes: its end, at most
    // 300 ms as ever.
    platform::WaitForProcessExit(process, std::chrono::milliseconds(300));
  }
}
