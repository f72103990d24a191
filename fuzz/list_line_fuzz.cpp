// libFuzzer target: arbitrary bytes as a version list, and each line in both
// generations. A row never holds more than its record's fields can, the record keeps
// what it can, the fields' numbers are read as the C run-time reads them, and the list
// is taken or refused within its bounds.
#include <cstdlib>
#include <cstring>

#include "update/engine/version_list.h"

namespace {

// The numbers as strtoll and strtoull read a field copied out of the line.
std::int32_t ReferenceInteger(std::string_view field) {
  return static_cast<std::int32_t>(std::strtoll(std::string(field).c_str(), nullptr, 10));
}

void CheckLine(std::string_view line) {
  for (const bool oldGeneration : {false, true}) {
    const ListLine split = SplitListLine(line, oldGeneration);
    if (split.name.size() + split.second.size() + split.third.size() + split.rest.size() > line.size()) std::abort();
    if (!oldGeneration) {
      if (split.Time() != (split.hasThird ? ReferenceInteger(split.third) : 0)) std::abort();
      if (split.Number() != (split.hasRest ? ReferenceInteger(split.rest) : -1)) std::abort();
    } else if (split.Number() != -1 || !split.Version().empty()) {
      std::abort();
    }
    const CDataFile record = split.ToDataFile();
    const ListRow row = ParseListLine(std::string(line), oldGeneration);
    if (record.m_number != row.number || record.m_time != row.time) std::abort();
    if (record.Name() != row.ToDataFile().Name() || record.Version() != row.ToDataFile().Version()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (std::memchr(data, '\n', size) == nullptr) CheckLine(bytes);
  CVersionListText list;
  std::string reason;
  if (list.Take(bytes, reason) != CVersionListText::Load::kRead) {
    if (reason.empty()) std::abort();
    return 0;
  }
  std::size_t rows = 0;
  list.ForEachRow([&](std::string_view line, std::uint32_t offset) {
    // Converted to UTF-8 a byte takes at most three.
    if (line.empty() || line.size() > 3 * kVersionListMaxLineBytes) std::abort();
    if (list.Bytes().compare(offset, line.size(), line) != 0) std::abort();
    ++rows;
    CheckLine(line);
  });
  if (rows != list.Rows() || rows > kVersionListMaxRows) std::abort();
  return 0;
}
