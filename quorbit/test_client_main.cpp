// Test-only program: a client of the statistics library, as the instant-messaging
// client uses it. It runs its steps in order and writes what it measured to a result
// file, one "name=value" line each:
//   zentu-test-quorbit-client <library> <result file> <step>...
// Steps:
//   load            loads the library and binds its three exports (done first anyway)
//   user:<text>     SetUserInfo with the text (UTF-8)
//   report          RePortProtectionSoftwareInfo
//   sleep:<ms>      waits
//   waitfile:<path> waits until the file exists (at most 60 s)
//   unload          unloads the library: "unload_ms=" how long that took
//   exit            returns from main at once, the library loaded or not: "exit_at=" the
//                   steady clock's count in nanoseconds, so that the test can tell how
//                   long the process took to end
// Exit code 0 once the steps ran; 2 when the library or an export is missing.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/dynamic_library.h"
#include "platform/filesystem.h"
#include "platform/text.h"
#include "quorbit/quorbit.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Library {
  std::unique_ptr<platform::DynamicLibrary> handle;
  SetUserInfoFunction setUser = nullptr;
  RePortProtectionSoftwareInfoFunction report = nullptr;

  bool Load(const std::string& path) {
    handle = platform::DynamicLibrary::Load(path);
    if (!handle) return false;
    setUser = handle->FindFunction<SetUserInfoFunction>("SetUserInfo");
    report = handle->FindFunction<RePortProtectionSoftwareInfoFunction>("RePortProtectionSoftwareInfo");
    return handle->FindFunction<AddIntoQOBFunction>("AddIntoQOB") && setUser && report;
  }
};

Library g_library;
platform::DynamicLibrary* g_loaded = nullptr;  // still loaded at exit, never unloaded; a root for leak checkers

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string libraryPath = argv[1];
  std::FILE* results = platform::OpenFile(argv[2], "w");
  if (!results || !g_library.Load(libraryPath)) return 2;
  for (int i = 3; i < argc; ++i) {
    const std::string step = argv[i];
    const auto colon = step.find(':');
    const std::string name = step.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : step.substr(colon + 1);
    if (name == "load") {
      if (!g_library.handle && !g_library.Load(libraryPath)) return 2;
    } else if (name == "user" && g_library.setUser) {
      g_library.setUser(platform::text::Utf8ToWide(value).c_str());
    } else if (name == "report" && g_library.report) {
      g_library.report();
    } else if (name == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value)));
    } else if (name == "waitfile") {
      const auto deadline = Clock::now() + std::chrono::seconds(60);
      std::error_code error;
      while (!std::filesystem::exists(platform::PathFromUtf8(value), error) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (name == "unload") {
      const auto start = Clock::now();
      g_library = Library();
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      std::fprintf(results, "unload_ms=%lld\n", static_cast<long long>(took.count()));
    } else if (name == "exit") {
      break;
    }
  }
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
  std::fprintf(results, "exit_at=%lld\n", static_cast<long long>(now.count()));
  std::fclose(results);
  // Nothing of the library is unloaded here: a client may end without unloading it.
  g_loaded = g_library.handle.release();
  return 0;
}
