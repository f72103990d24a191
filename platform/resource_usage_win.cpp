// Windows: the peak working set of this process; children are not told.
#include "platform/resource_usage.h"

#include <chrono>

#include "platform/process.h"

// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

namespace platform {

std::optional<std::uint64_t> PeakResidentBytesOfEndedChildren() { return std::nullopt; }

std::optional<std::uint64_t> PeakResidentBytesOfThisProcess() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return std::nullopt;
  return counters.PeakWorkingSetSize;
}

}  // namespace platform

namespace platform {

std::optional<MeasuredRun> RunProgramMeasured(const std::string& program, const std::vector<std::string>& arguments,
                                              const std::string& outputPath) {
  const auto start = std::chrono::steady_clock::now();
  const std::optional<int> code = RunProgramAndWait(program, arguments, outputPath, kNoTimeLimit);
  if (!code) return std::nullopt;
  MeasuredRun run;
  run.exitCode = *code;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

}  // namespace platform
