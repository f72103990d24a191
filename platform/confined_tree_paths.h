// Internal to the confined tree's backends: which root a path is below, and the
// components after it. Pure text; the backends do the walking.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::confined {

// Without trailing separators (a file system root keeps its own), empty ones dropped,
// and every root below another one dropped: it is reached from the outer one.
std::vector<std::string> NormalizeRoots(const std::vector<std::string>& roots);

struct BelowRoot {
  std::size_t root = 0;                 // index into the normalized roots
  std::vector<std::string> components;  // after the root; empty for the root itself
};

enum class SplitOutcome { kBelow, kOutside, kNotPlain };

// The root the path is below (or is), and its components after it. kNotPlain for a
// component "." or ".." after the root, which could lead anywhere.
SplitOutcome SplitBelowRoot(const std::vector<std::string>& roots, const std::string& path, BelowRoot& below);

// The root joined with the first count components, with the local separator.
std::string JoinBelowRoot(const std::string& root, const std::vector<std::string>& components, std::size_t count);

bool IsPathSeparator(char c);

}  // namespace platform::confined
