#include "quorbit/protection_report.h"

#include <algorithm>

#include "platform/registry.h"
#include "quorbit/qob_event.h"

namespace {

bool KeyOpens(const std::string& path) {
  // An empty path would open the root itself on Windows and count every unconfigured
  // product as installed.
  if (path.empty()) return false;
  platform::RegKey key;
  return key.Open(platform::RegRoot::LocalMachine, path) || key.Open(platform::RegRoot::CurrentUser, path);
}

}  // namespace

bool ProtectionProductInstalled(const std::string& keyText) {
  const auto comma = keyText.find(',');
  if (comma == std::string::npos) return KeyOpens(keyText);
  // For "A,B" this tries B first and A only if B exists under neither root.
  return KeyOpens(keyText.substr(comma + 1)) || KeyOpens(keyText.substr(0, comma));
}

ProtectionReport RunProtectionReport(const CProfile& settings) {
  ProtectionReport report;
  report.configured = settings.ReadSet(kQobSection, "ProtectionSoftwareNum", 0);
  report.tested = std::clamp(report.configured, 0, kQobProductLimit);
  std::string current, last;
  for (int i = 1; i <= report.tested; ++i) {
    const std::string number = std::to_string(i);
    const bool installed = ProtectionProductInstalled(settings.ReadSet(kQobSection, "Protection" + number, ""));
    current += installed ? '1' : '0';
    const std::string name = settings.ReadSet(kQobSection, "protectionName" + number, "");
    const int lastState = settings.ReadSet(kQobSection, name, 0);
    last += std::to_string(lastState);
    if (installed && lastState == 0) {
      settings.WriteSet(kQobSection, name, 1);
    } else if (!installed && lastState != 0) {
      settings.WriteSet(kQobSection, name, 0);
    }
  }
  if (current != last) report.changedStates = std::move(current);
  return report;
}
