// libFuzzer target: arbitrary bytes as a release manifest. A manifest the reader takes
// keeps to its limits and reads back the same after it is written out again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/util/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReleaseManifest manifest;
  std::string error;
  if (!ParseReleaseManifest(text, manifest, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (manifest.files.size() > kReleaseManifestMaxFiles || manifest.productVersion.empty() ||
      manifest.expires < manifest.created)
    std::abort();
  ReleaseManifest again;
  if (!ParseReleaseManifest(FormatReleaseManifest(manifest), again, error)) std::abort();
  if (again.productVersion != manifest.productVersion || again.updaterVersion != manifest.updaterVersion ||
      again.created != manifest.created || again.expires != manifest.expires ||
      again.files.size() != manifest.files.size())
    std::abort();
  for (const auto& [name, file] : manifest.files) {
    const ManifestFile* found = again.Find(name);
    if (!found || found->size != file.size || found->sha256 != file.sha256) std::abort();
  }
  return 0;
}
