// The benchmark's photo: a 6000 × 4000 JPEG of several MB (smooth gradients, waves and
// grain, so that it compresses like a camera picture), written once per process.
#pragma once

#include <string>

namespace lumora_bench {

// The path of the photo, written into a temporary folder on first use.
const std::string& PhotoPath();

}  // namespace lumora_bench
