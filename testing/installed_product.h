// Test-only: a product installation on the sandboxed machine, as the product's
// installer leaves it: an installation folder with an uninstaller, and the uninstall
// key with the versions.
#pragma once

#include <string>

namespace testing_support {

struct InstalledProduct {
  std::string folder;  // ends with a separator
  std::string productVersion = "3.5.0.4";
  std::string updaterVersion = "1.0.0.1";
};

// Creates the folder and writes the uninstall key (the current one unless useOldKey).
// Returns the folder, ending with a separator.
std::string InstallProduct(const InstalledProduct& product, bool useOldKey = false);

// Writes one string value into an uninstall key.
void SetUninstallValue(const std::string& name, const std::string& value, bool useOldKey = false);

}  // namespace testing_support
