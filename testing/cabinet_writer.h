// Test fixture: MSZIP cabinets from bytes, written where a test wants them. Linux:
// libgcab, through the release builder's writer. Windows: the system's own cabinet
// compressor (FCI of cabinet.dll). Names are stored exactly as given, folder parts
// separated by "\", even those that an extraction must refuse (".." segments, rooted
// names, drives): tests make hostile cabinets with them.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct CabinetEntry {
  std::string name;
  std::string content;
};

// The cabinet's bytes, the entries in order in one MSZIP folder; empty when the
// compressor refused.
std::string MakeCabinet(const std::vector<CabinetEntry>& entries);

// Writes the cabinet to a file (replacing it). False when it could not be made or written.
bool WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries);

}  // namespace testing_support
