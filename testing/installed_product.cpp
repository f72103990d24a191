/*
 * Sets up the traces of an installed product, a folder with a dummy uninstaller and the values of
 * an uninstall key, through the same SetUninstallValue that tests can call to change one value
 * later.
 */
#include "testing/installed_product.h"

#include <filesystem>

#include "platform/filesystem.h"
#include "platform/registry.h"
#include "testing/state_root_sandbox.h"

namespace testing_support {
namespace {
constexpr const char* kOld = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvoIM";
constexpr const char* kCurrent = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZENTU";
}  // namespace

void SetUninstallValue(const std::string& name, const std::string& value, bool useOldKey) {
  platform::RegKey key;
  // A key that cannot be created is passed over without a report.
  if (key.Create(platform::RegRoot::LocalMachine, useOldKey ? kOld : kCurrent)) key.SetString(name, value);
}

std::string InstallProduct(const InstalledProduct& product, bool useOldKey) {
  std::filesystem::create_directories(platform::PathFromUtf8(product.folder));
  // Plain joining: folder "im/" gives "im/uninst.exe", but "im" would give "imuninst.exe".
  WriteTestFile(product.folder + "uninst.exe", "uninstaller");
  SetUninstallValue("UninstallString", product.folder + "uninst.exe", useOldKey);
  SetUninstallValue("im", product.productVersion, useOldKey);
  SetUninstallValue("selfUpdate", product.updaterVersion, useOldKey);
  return product.folder;
}

}  // namespace testing_support
