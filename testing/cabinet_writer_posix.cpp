// Linux backend of the test cabinets: libgcab, through the release builder's writer.
#include "testing/cabinet_writer.h"

#include "tools/release_builder/cabinet_writer.h"

namespace testing_support {

std::string MakeCabinet(const std::vector<CabinetEntry>& entries) {
  std::vector<zentu_tools::CabinetBytesEntry> bytes;
  for (const CabinetEntry& entry : entries) bytes.push_back({entry.name, entry.content});
  return zentu_tools::MakeCabinet(bytes);
}

}  // namespace testing_support
