// libFuzzer target: arbitrary bytes as a registry stand-in file. What is read is written
// back in a form that reads to the same hive; what is refused says on which line.
#include <cstdlib>

#include "platform/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  platform::RegistryHive::ParseError error;
  const auto hive = platform::RegistryHive::Parse(bytes, "HKEY_CURRENT_USER", &error);
  if (!hive) {
    if (error.reason.empty()) std::abort();
    return 0;
  }
  const std::string written = hive->Serialize("HKEY_CURRENT_USER");
  const auto again = platform::RegistryHive::Parse(written, "HKEY_CURRENT_USER");
  if (!again || again->Serialize("HKEY_CURRENT_USER") != written) std::abort();
  return 0;
}
