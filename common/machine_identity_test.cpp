/*
 * Checks the adapter choice and the digest input of GetMachineId with a fake adapter source, so
 * results don't depend on the machine running the tests. Each test fills the fake's list or
 * NetBIOS answer and compares the returned text.
 */
#include "common/machine_identity.h"

#include <gtest/gtest.h>

#include "common/md5_checksum.h"

namespace {

using platform::NetworkAdapter;

// Returns preset answers and records the flag of the last NetBIOS query. Both answers start as
// nullopt, which stands for a failed lookup rather than an empty list.
class FakeAdapters : public platform::INetworkAdapters {
 public:
  std::optional<std::vector<NetworkAdapter>> List() override { return m_list; }
  std::optional<std::vector<std::uint8_t>> NetbiosAddress(bool resetMustSucceed) override {
    m_resetDemanded = resetMustSucceed;
    return m_netbios;
  }
  std::optional<std::vector<NetworkAdapter>> m_list;
  std::optional<std::vector<std::uint8_t>> m_netbios;
  bool m_resetDemanded = false;
};

const NetworkAdapter kWiredPci{"{A}", platform::kAdapterTypeEthernet, {0, 0x11, 0x22, 0x33, 0x44, 0x55}, "PCI\\VEN_8086&DEV_15B8"};
// This id contains PCI as well, so the adapter type alone keeps it out of the wired choice.
const NetworkAdapter kWireless{"{B}", platform::kAdapterTypeWireless, {0xAA, 1, 2, 3, 4, 5}, "PCI\\VEN_8086&DEV_2723"};
const NetworkAdapter kWiredUsb{"{C}", platform::kAdapterTypeEthernet, {0xCC, 1, 2, 3, 4, 5}, "USB\\VID_0B95&PID_1790"};

// The buffer must hold at least 6 bytes, as the length is fixed.
std::string Md5(const std::vector<std::uint8_t>& bytes) { return CMD5Checksum::GetMD5(bytes.data(), 6); }

TEST(MachineIdentity, TheTwoRulesPickDifferentAdaptersOnAMixedMachine) {
  FakeAdapters adapters;
  adapters.m_list = std::vector{kWiredPci, kWireless};
  EXPECT_EQ(GetMachineId(AdapterChoice::PreferWireless, adapters), Md5(kWireless.address));
  EXPECT_EQ(GetMachineId(AdapterChoice::PreferBuiltInWired, adapters), Md5(kWiredPci.address));
}

TEST(MachineIdentity, TheDigestIsOfTheSixBytesNotTheirText) {
  FakeAdapters adapters;
  adapters.m_list = std::vector{kWiredPci};
  // The address starts with a zero byte, so treating it as a C string would digest nothing.
  EXPECT_EQ(GetMachineId(AdapterChoice::PreferWireless, adapters), "0b9e0a51fe7b25e2258d346e4415df63");
}

TEST(MachineIdentity, AUsbAdapterFallsBackToNetbios) {
  FakeAdapters adapters;
  adapters.m_list = std::vector{kWiredUsb};
  adapters.m_netbios = kWiredUsb.address;
  EXPECT_EQ(GetMachineId(AdapterChoice::PreferWireless, adapters), Md5(kWiredUsb.address));
  // The flag follows the rule: false for PreferWireless, true for PreferBuiltInWired.
  EXPECT_FALSE(adapters.m_resetDemanded);
  EXPECT_EQ(GetMachineId(AdapterChoice::PreferBuiltInWired, adapters), Md5(kWiredUsb.address));
  EXPECT_TRUE(adapters.m_resetDemanded);
}

TEST(MachineIdentity, NothingAtAllGivesTheEmptyText) {
  FakeAdapters adapters;
  EXPECT_EQ(GetMachineId(AdapterChoice::PreferWireless, adapters), "");
  EXPECT_EQ(GetMachineId(AdapterChoice::PreferBuiltInWired, adapters), "");
}

}  // namespace
