// Test fixture (Linux): cabinets from bytes, written where a test wants them.
#pragma once

#include <string>
#include <vector>

#include "tools/release_builder/cabinet_writer.h"

namespace testing_support {

using CabinetEntry = zentu_tools::CabinetBytesEntry;
using zentu_tools::MakeCabinet;

// Writes the cabinet to a file (replacing it). False when it could not be made or written.
bool WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries);

}  // namespace testing_support
