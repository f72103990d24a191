// How much memory processes used, for the benchmarks.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The largest resident size that any ended and waited-for child process of this one
// reached, in bytes; empty where the system does not tell (Windows).
std::optional<std::uint64_t> PeakResidentBytesOfEndedChildren();

// The largest resident size this process has reached so far, in bytes.
std::optional<std::uint64_t> PeakResidentBytesOfThisProcess();

}  // namespace platform
