// Test-only program: a client that loads the statistics library, reports, and ends
// without unloading it, as a client may.
//   zentu-test-quorbit-client <library> <user text>
// Exit code 0 once the calls returned; 2 when the library or an export is missing.
#include "platform/dynamic_library.h"
#include "platform/text.h"
#include "quorbit/quorbit.h"

namespace {
platform::DynamicLibrary* g_loaded = nullptr;  // never unloaded; a root for leak checkers
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto library = platform::DynamicLibrary::Load(argv[1]);
  if (!library) return 2;
  const auto setUser = library->FindFunction<SetUserInfoFunction>("SetUserInfo");
  const auto report = library->FindFunction<RePortProtectionSoftwareInfoFunction>("RePortProtectionSoftwareInfo");
  if (!setUser || !report) return 2;
  setUser(platform::text::Utf8ToWide(argv[2]).c_str());
  report();
  g_loaded = library.release();  // still loaded when the process ends
  return 0;
}
