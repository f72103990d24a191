// Linux: getrusage, whose maximum resident size is in KiB.
#include "platform/resource_usage.h"

#include <sys/resource.h>

namespace platform {
namespace {

std::optional<std::uint64_t> MaxResident(int who) {
  rusage usage{};
  if (::getrusage(who, &usage) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace

std::optional<std::uint64_t> PeakResidentBytesOfEndedChildren() { return MaxResident(RUSAGE_CHILDREN); }
std::optional<std::uint64_t> PeakResidentBytesOfThisProcess() { return MaxResident(RUSAGE_SELF); }

}  // namespace platform
