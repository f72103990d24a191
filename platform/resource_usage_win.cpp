// Windows: the peak working set of this process; children are not told.
#include "platform/resource_usage.h"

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
