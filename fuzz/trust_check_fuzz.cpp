// libFuzzer target: arbitrary bytes as a downloaded program, checked for an appended
// signature. A file with no trusted root installed is never trusted, whatever its
// trailer and DER claim; a parsed signature always lies inside the file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/appended_signature.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/state_root.h"
#include "platform/trust.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string root = [] {
    const auto folder = std::filesystem::temp_directory_path() / "zentu-trust-fuzz";
    std::filesystem::create_directories(folder);
    platform::SetEnv(platform::kStateRootVariable, platform::PathToUtf8(folder));
    return platform::PathToUtf8(folder);
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto found = platform::FindAppendedSignature(bytes)) {
    if (found->content.size() + found->signature.size() > size || found->content.data() != bytes.data()) std::abort();
  }
  const std::string file = root + "/program";
  platform::WriteFileAtomically(file, bytes);
  if (platform::CheckFileTrust(file).trusted) std::abort();
  return 0;
}
