/*
 * Builds the whole cabinet in memory before opening the file, so a refused cabinet leaves a file
 * already at that path untouched.
 */
#include "testing/cabinet_writer.h"

#include <fstream>

#include "platform/filesystem.h"

namespace testing_support {

bool WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries) {
  const std::string bytes = MakeCabinet(entries);
  if (bytes.empty()) return false;
  std::ofstream file(platform::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  return static_cast<bool>(file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

}  // namespace testing_support
