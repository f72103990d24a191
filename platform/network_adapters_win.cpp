// Windows backend of the network adapters: GetAdaptersInfo (retried once with the size
// the system asks for), the network class key's PnpInstanceID of each adapter, and the
// NetBIOS adapter status of the first LAN adapter.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <nb30.h>

#include <cstring>

#include "platform/network_adapters.h"

namespace platform {
namespace {

// Gives empty text when the key cannot be opened or the value cannot be read, including a value
// too long for the buffer.
std::string PnpInstanceId(const char* adapterName) {
  const std::string key = std::string("System\\CurrentControlSet\\Control\\Network\\"
                                      "{4D36E972-E325-11CE-BFC1-08002BE10318}\\") +
                          adapterName + "\\Connection";
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {};
  char value[260] = {};
  // Registry strings may be stored without a terminator. Holding back one byte of the zeroed
  // buffer guarantees that the text ends.
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  std::string text;
  if (RegQueryValueExA(handle, "PnpInstanceID", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS)
    text = value;
  RegCloseKey(handle);
  return text;
}

class SystemAdapters : public INetworkAdapters {
 public:
  std::optional<std::vector<NetworkAdapter>> List() override {
    ULONG size = 648;
    std::vector<BYTE> buffer(size, 0);
    DWORD result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    // The failed call has written the needed size into size. If the list grows again before the
    // second call, that call fails too and the result is nullopt.
    if (result == ERROR_BUFFER_OVERFLOW) {
      buffer.assign(size, 0);
      result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return std::nullopt;
    std::vector<NetworkAdapter> adapters;
    // The entries are linked through pointers into buffer, so buffer must not be resized or freed
    // during this walk.
    for (auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); info; info = info->Next) {
      NetworkAdapter adapter;
      adapter.name = info->AdapterName;
      adapter.type = info->Type;
      // The reported length is capped at the capacity of the Address array, so the copy cannot run
      // past it.
      adapter.address.assign(info->Address, info->Address + std::min<UINT>(info->AddressLength, MAX_ADAPTER_ADDRESS_LENGTH));
      adapter.pnpInstanceId = PnpInstanceId(info->AdapterName);
      adapters.push_back(std::move(adapter));
    }
    return adapters;
  }

  // Works in three steps on one control block: enumerate the LAN adapters, reset the first, then
  // ask for its status. The block is zeroed between steps so that no field of the previous command
  // carries over.
  std::optional<std::vector<std::uint8_t>> NetbiosAddress(bool resetMustSucceed) override {
    LANA_ENUM lanas{};
    NCB ncb{};
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
    ncb.ncb_length = sizeof lanas;
    if (Netbios(&ncb) != NRC_GOODRET || lanas.length == 0) return std::nullopt;
    std::memset(&ncb, 0, sizeof ncb);
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lanas.lana[0];
    // A failed reset is tolerated unless the caller insists; the status request is then tried
    // anyway and decides the outcome.
    if (Netbios(&ncb) != NRC_GOODRET && resetMustSucceed) return std::nullopt;
    UCHAR status[600] = {};
    std::memset(&ncb, 0, sizeof ncb);
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = lanas.lana[0];
    // NetBIOS names are fixed-width and padded with blanks. The name "*" asks for the status of
    // the local adapter itself.
    std::memset(ncb.ncb_callname, ' ', NCBNAMSZ);
    ncb.ncb_callname[0] = '*';
    ncb.ncb_buffer = status;
    ncb.ncb_length = sizeof status;
    if (Netbios(&ncb) != NRC_GOODRET) return std::nullopt;
    // The status block begins with the adapter's six-byte hardware address.
    return std::vector<std::uint8_t>(status, status + 6);
  }
};

}  // namespace

INetworkAdapters& SystemNetworkAdapters() {
  static SystemAdapters adapters;
  return adapters;
}

}  // namespace platform
