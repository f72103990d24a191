// Linux: getrusage, whose maximum resident size is in KiB; for this process the
// kernel's high-water mark of its own memory (VmHWM), since getrusage's keeps the
// peak of the process image that an exec replaced (the parent's, when it was spawned).
#include "platform/resource_usage.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace platform {
namespace {

std::optional<std::uint64_t> MaxResident(int who) {
  rusage usage{};
  if (::getrusage(who, &usage) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace

std::optional<std::uint64_t> PeakResidentBytesOfEndedChildren() { return MaxResident(RUSAGE_CHILDREN); }
std::optional<std::uint64_t> PeakResidentBytesOfThisProcess() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return MaxResident(RUSAGE_SELF);
}

}  // namespace platform
