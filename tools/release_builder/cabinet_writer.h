// Writes MSZIP cabinets with libgcab: the update archives of a release, and the
// cabinets that tests feed to the extraction.
#pragma once

#include <string>
#include <vector>

namespace zentu_tools {

struct CabinetEntry {
  std::string nameInCabinet;  // as stored, folder parts separated by "\"
  std::string sourcePath;     // the file whose bytes and time are stored
};

// One cabinet holding the entries in order, written over the path. False with the
// reason on failure (no half-written cabinet stays under the path).
bool WriteCabinet(const std::string& cabinetPath, const std::vector<CabinetEntry>& entries, std::string& error);

// An entry given by its bytes; the name is stored exactly as given, even one that an
// extraction must refuse (tests make hostile cabinets with it).
struct CabinetBytesEntry {
  std::string name;
  std::string content;
};

// The cabinet's bytes; empty when libgcab refused.
std::string MakeCabinet(const std::vector<CabinetBytesEntry>& entries);

}  // namespace zentu_tools
