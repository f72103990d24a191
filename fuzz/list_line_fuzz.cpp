// libFuzzer target: arbitrary lines of a version list, in both generations. A row never
// holds more than its record's fields can, and the record keeps what it can.
#include <cstdlib>

#include "update/engine/version_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  for (const bool oldGeneration : {false, true}) {
    const ListRow row = ParseListLine(line, oldGeneration);
    if (row.name.size() > line.size() || row.version.size() > line.size()) std::abort();
    const CDataFile record = row.ToDataFile();
    if (record.m_number != row.number || record.m_time != row.time) std::abort();
    (void)record.Name();
    (void)record.Version();
  }
  return 0;
}
