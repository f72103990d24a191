// The machine identity that update and quorbit send to their servers: the MD5 digest
// text of one network adapter's 6-byte hardware address. The two components choose
// the adapter by slightly different rules; both fall back to the NetBIOS adapter
// status. Empty when no address was found.
#pragma once

#include <string>

#include "platform/network_adapters.h"

enum class AdapterChoice {
  // update: the first wireless adapter, else the first built-in (PCI) wired one.
  PreferWireless,
  // quorbit: the first built-in (PCI) wired adapter, else the first wireless one.
  PreferBuiltInWired,
};

std::string GetMachineId(AdapterChoice choice, platform::INetworkAdapters& adapters);
std::string GetMachineId(AdapterChoice choice);  // the machine's own adapters
