// The benchmarks' pictures, written once per process into a temporary folder that is
// removed when the process ends: a 6000 × 4000 photo of several MB (smooth gradients,
// waves and grain, so that it compresses like a camera picture), a real 16384 × 16384
// JPEG of a few MB, and a JPEG of 300,000 bytes whose header claims 16384 × 16384 (the
// start of that one).
#pragma once

#include <string>

namespace lumora_bench {

const std::string& PhotoPath();
const std::string& HugeJpegPath();
const std::string& HugeClaimPath();
// A path in the pictures' folder for a file of the caller's own.
std::string FolderPath(const std::string& name);

}  // namespace lumora_bench
