// How much memory processes used, for the benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The largest resident size that any ended and waited-for child process of this one
// reached, in bytes; empty where the system does not tell (Windows).
std::optional<std::uint64_t> PeakResidentBytesOfEndedChildren();

// The largest resident size this process has reached so far, in bytes.
std::optional<std::uint64_t> PeakResidentBytesOfThisProcess();

// One program run to its end, its output (standard output and error) into a file.
struct MeasuredRun {
  int exitCode = -1;     // -1 when it ended by a signal
  double seconds = 0;    // wall time from the start to the end
  // The child's own peak resident size (Linux: from wait4; it is at least the resident
  // size of this process at the start, whose memory the child shares until it runs
  // its program). Empty where the system does not tell.
  std::optional<std::uint64_t> peakResidentBytes;
};
// Empty when the program could not be started.
std::optional<MeasuredRun> RunProgramMeasured(const std::string& program, const std::vector<std::string>& arguments,
                                              const std::string& outputPath);

}  // namespace platform
