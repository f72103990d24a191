// The machine's network adapters, as the machine identity needs them: the IPv4
// adapter list with each adapter's name, interface type, hardware address and the
// PnP instance text of its device (which names its bus: "PCI\..." for a built-in
// adapter), and the NetBIOS adapter status used when the list yields nothing.
// An interface, so that tests can give a machine of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kAdapterTypeEthernet = 6;
inline constexpr std::uint32_t kAdapterTypeWireless = 71;  // IEEE 802.11

struct NetworkAdapter {
  std::string name;                  // Windows: the adapter's GUID text; Linux: the interface name
  std::uint32_t type = kAdapterTypeEthernet;
  std::vector<std::uint8_t> address;  // hardware address, normally 6 bytes
  std::string pnpInstanceId;         // e.g. "PCI\VEN_8086&DEV_15B8\...", empty when unknown
};

class INetworkAdapters {
 public:
  virtual ~INetworkAdapters() = default;
  // The adapter list in the system's order; empty when the system gives none.
  virtual std::optional<std::vector<NetworkAdapter>> List() = 0;
  // The address from the NetBIOS status of the first LAN adapter. With
  // resetMustSucceed, a failed adapter reset gives nothing. (Linux has no NetBIOS:
  // the first non-loopback adapter's address stands in.)
  virtual std::optional<std::vector<std::uint8_t>> NetbiosAddress(bool resetMustSucceed) = 0;
};

// The machine's own adapters.
INetworkAdapters& SystemNetworkAdapters();

}  // namespace platform
