// Linux backend of the network adapters: sysfs. An adapter is a non-loopback interface
// with a 6-byte hardware address; it is wireless when sysfs shows a wireless phy, and
// its PnP instance text is built from its device's bus ("PCI\VEN_xxxx&DEV_xxxx" for
// PCI, "USB\..." for USB, empty for virtual interfaces).
#include "platform/network_adapters.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/filesystem.h"

namespace platform {
namespace {

const char* const kSysNet = "/sys/class/net";

// A file that cannot be read gives the same empty text as a blank one, so callers need no separate
// error path.
std::string ReadLine(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Turns "00:1a:2b:3c:4d:5e" into the six bytes 00 1A 2B 3C 4D 5E. Empty or shorter text fails the
// count of six, and an all-zero address is refused because it identifies no adapter.
std::optional<std::vector<std::uint8_t>> ParseMac(const std::string& text) {
  unsigned b[6];
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) return std::nullopt;
  std::vector<std::uint8_t> address(b, b + 6);
  if (std::all_of(address.begin(), address.end(), [](std::uint8_t x) { return x == 0; })) return std::nullopt;
  return address;
}

// Nothing is padded or cut: "0x15b8" becomes "15B8", and empty text stays empty.
std::string Hex4(const std::string& sysfsValue) {
  // sysfs gives "0x8086"; the PnP text uses four upper-case digits.
  std::string digits = sysfsValue.rfind("0x", 0) == 0 ? sysfsValue.substr(2) : sysfsValue;
  for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digits;
}

// For PCI, vendor "0x8086" and device "0x15b8" give "PCI\VEN_8086&DEV_15B8". The bus name is the
// last part of the target of the device's subsystem link.
std::string PnpInstanceId(const std::string& interfaceFolder) {
  std::error_code error;
  const auto subsystem = std::filesystem::read_symlink(interfaceFolder + "/device/subsystem", error);
  // An interface with no device behind it, such as a bridge, has no such link and ends here with
  // empty text.
  if (error) return {};
  const std::string bus = subsystem.filename().string();
  const std::string device = interfaceFolder + "/device/";
  if (bus == "pci") {
    return "PCI\\VEN_" + Hex4(ReadLine(device + "vendor")) + "&DEV_" + Hex4(ReadLine(device + "device"));
  }
  // The device link's last part names the USB interface, so a target ending in "1-2:1.0" gives
  // "USB\1-2:1.0".
  if (bus == "usb") return "USB\\" + std::filesystem::read_symlink(interfaceFolder + "/device", error).filename().string();
  std::string upper = bus;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Any other bus follows the same pattern with its name in upper case: device virtio0 on bus
  // virtio gives "VIRTIO\virtio0".
  return upper + "\\" + std::filesystem::read_symlink(interfaceFolder + "/device", error).filename().string();
}

class SysfsAdapters : public INetworkAdapters {
 public:
  std::optional<std::vector<NetworkAdapter>> List() override {
    std::vector<std::pair<int, NetworkAdapter>> found;
    std::error_code error;
    // If the folder cannot be opened, the error overload yields an end iterator, the loop is
    // skipped and the result is nullopt.
    for (const auto& entry : std::filesystem::directory_iterator(kSysNet, error)) {
      const std::string folder = entry.path().string();
      if (ReadLine(folder + "/type") != "1") continue;  // ARPHRD_ETHER: not loopback, not tunnels
      auto address = ParseMac(ReadLine(folder + "/address"));
      if (!address) continue;
      NetworkAdapter adapter;
      adapter.name = entry.path().filename().string();
      adapter.address = std::move(*address);
      // Wireless interfaces also report type 1, so the type file cannot tell them apart; either of
      // these entries can.
      const bool wireless = std::filesystem::exists(folder + "/wireless", error) ||
                            std::filesystem::exists(folder + "/phy80211", error);
      adapter.type = wireless ? kAdapterTypeWireless : kAdapterTypeEthernet;
      adapter.pnpInstanceId = PnpInstanceId(folder);
      // The interface index is kept beside the adapter only as a sort key. An unreadable index
      // becomes 0 and sorts first.
      found.emplace_back(std::atoi(ReadLine(folder + "/ifindex").c_str()), std::move(adapter));
    }
    if (found.empty()) return std::nullopt;
    // Directory order is unspecified. Sorting by index gives a stable order, on which
    // NetbiosAddress relies when it takes the first adapter.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<NetworkAdapter> adapters;
    for (auto& [index, adapter] : found) adapters.push_back(std::move(adapter));
    return adapters;
  }

  std::optional<std::vector<std::uint8_t>> NetbiosAddress(bool /*resetMustSucceed*/) override {
    auto adapters = List();
    if (!adapters) return std::nullopt;
    // List returns nullopt rather than an empty vector, so front() has an element here.
    return adapters->front().address;
  }
};

}  // namespace

INetworkAdapters& SystemNetworkAdapters() {
  static SysfsAdapters adapters;
  return adapters;
}

}  // namespace platform
