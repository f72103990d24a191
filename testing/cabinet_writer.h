// Test and tool fixture (Linux): writes Microsoft cabinet archives with libgcab, one
// MSZIP folder holding the given files under their names exactly as given (backslashes
// between folder parts, as cabinets store them).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct CabinetEntry {
  std::string name;     // as stored in the cabinet, e.g. "bin\\core.dll"
  std::string content;  // the file's bytes
};

// The cabinet as bytes; empty (and not even a header) when libgcab refused.
std::string MakeCabinet(const std::vector<CabinetEntry>& entries);

// Writes the cabinet to a file (replacing it). False when it could not be made or written.
bool WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries);

}  // namespace testing_support
