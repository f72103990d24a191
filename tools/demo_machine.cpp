// zentu-demo-machine: prepares a sample machine for the demo in the state root that
// ZENTU_STATE_ROOT names: an installed product (folder, uninstaller, uninstall key
// with its versions), optionally the signed-in user's account, and optionally the
// publisher the installation pins (the SHA-256 digest of its certificate, in
// hexadecimal: the updater then takes only releases that publisher signed).
//
//   zentu-demo-machine <product folder> <product version> <updater version> [account]
//                      [--pin <publisher certificate digest>]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/program_entry.h"
#include "platform/registry.h"
#include "update/util/release_manifest.h"

namespace {

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZENTU";

// Stores the account in a zero-filled record of 352 bytes, starting at offset 16, with each byte
// XORed with its index in the text. "abc" becomes 0x61, 0x63, 0x61: 'a' is unchanged by 0, 'b' is
// XORed with 1, 'c' with 2. At most 336 bytes fit and the rest is cut; from index 256 on, the XOR
// value starts again at 0.
bool WriteAccount(const std::string& account) {
  platform::RegKey key;
  if (!key.Create(platform::RegRoot::CurrentUser, "Software\\ZENTU")) return false;
  std::vector<std::uint8_t> record(352, 0);
  for (std::size_t k = 0; k < account.size() && 16 + k < record.size(); ++k)
    record[16 + k] = static_cast<std::uint8_t>(account[k]) ^ static_cast<std::uint8_t>(k);
  return key.SetDword("LastUser", 1) && key.SetBinary("KvID1", record.data(), static_cast<std::uint32_t>(record.size()));
}

}  // namespace

int ProgramMain(std::vector<std::string> args) {
  std::string publisher;
  for (auto it = args.begin(); it != args.end();) {
    if (*it != "--pin") {
      ++it;
      continue;
    }
    if (it + 1 == args.end()) return std::fprintf(stderr, "--pin needs the certificate's digest\n"), 2;
    publisher = *(it + 1);
    it = args.erase(it, it + 2);
  }
  if (args.size() < 4) {
    std::fprintf(stderr,
                 "usage: %s <product folder> <product version> <updater version> [account] [--pin <digest>]\n",
                 args.empty() ? "zentu-demo-machine" : args[0].c_str());
    return 2;
  }
  std::string folder = args[1];
  if (folder.back() != platform::kPathSeparator) folder += platform::kPathSeparator;
  std::error_code error;
  std::filesystem::create_directories(platform::PathFromUtf8(folder), error);
  if (std::FILE* uninstaller = platform::OpenFile(folder + "uninst.exe", "wb")) std::fclose(uninstaller);
  platform::RegKey key;
  if (!key.Create(platform::RegRoot::LocalMachine, kUninstallKey) ||
      !key.SetString("UninstallString", folder + "uninst.exe") || !key.SetString("im", args[2]) ||
      !key.SetString("selfUpdate", args[3]) || !key.SetString("DisplayName", "Zentu")) {
    std::fprintf(stderr, "cannot write the uninstall key\n");
    return 1;
  }
  if (!publisher.empty() && !key.SetString(kReleasePublisherSetting, publisher)) {
    std::fprintf(stderr, "cannot write the pinned publisher\n");
    return 1;
  }
  if (args.size() > 4 && !WriteAccount(args[4])) {
    std::fprintf(stderr, "cannot write the account\n");
    return 1;
  }
  std::printf("installed product %s (updater %s) in %s\n", args[2].c_str(), args[3].c_str(), folder.c_str());
  if (!publisher.empty()) std::printf("pinned release publisher %s\n", publisher.c_str());
  return 0;
}
