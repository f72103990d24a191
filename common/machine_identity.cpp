/*
 * Chooses one network adapter in a single pass over the list and returns the MD5 text of its first
 * 6 address bytes. The NetBIOS query runs when no listed adapter qualifies.
 */
#include "common/machine_identity.h"

#include "common/md5_checksum.h"

namespace {

bool IsWireless(const platform::NetworkAdapter& adapter) { return adapter.type == platform::kAdapterTypeWireless; }
bool IsBuiltIn(const platform::NetworkAdapter& adapter) { return adapter.pnpInstanceId.find("PCI") != std::string::npos; }

std::string DigestOf(const std::vector<std::uint8_t>& address) {
  // Exactly the 6 address bytes, never their text.
  if (address.size() < 6) return {};
  return CMD5Checksum::GetMD5(address.data(), 6);
}

}  // namespace

std::string GetMachineId(AdapterChoice choice, platform::INetworkAdapters& adapters) {
  const platform::NetworkAdapter* wireless = nullptr;
  const platform::NetworkAdapter* wired = nullptr;
  // Must outlive the two pointers, which point into its elements.
  const auto list = adapters.List();
  if (list) {
    for (const auto& adapter : *list) {
      if (!wireless && IsWireless(adapter)) wireless = &adapter;
      // A wireless card can have a PCI id too, hence the type test. A wired USB adapter fits
      // neither slot.
      if (!wired && !IsWireless(adapter) && IsBuiltIn(adapter)) wired = &adapter;
    }
  }
  const platform::NetworkAdapter* chosen =
      choice == AdapterChoice::PreferWireless ? (wireless ? wireless : wired) : (wired ? wired : wireless);
  // A chosen address under 6 bytes gives empty text without trying NetBIOS.
  if (chosen) return DigestOf(chosen->address);
  const auto address = adapters.NetbiosAddress(choice == AdapterChoice::PreferBuiltInWired);
  return address ? DigestOf(*address) : std::string();
}

std::string GetMachineId(AdapterChoice choice) { return GetMachineId(choice, platform::SystemNetworkAdapters()); }
