// The user's proxy as the product keeps it in the per-user registry key: read by the
// updater's configuration and by the statistics library alike.
#pragma once

#include <cstdint>
#include <string>

// The per-user registry key that the product writes and its components read.
inline constexpr const char* kProductUserKey = "Software\\ZENTU";

struct ProxySettings {
  int type = 0;  // 0 system settings, 1 and 2 SOCKS, 3 HTTP
  std::string address;
  std::uint16_t port = 0;
  std::string userName;
  std::string password;  // stored by the product as plain text; never logged
};

// Reads "ProxyType", "ProxyPort", "ProxyIP", "ProxyUsername" and "ProxyPassword" in this
// order and stops at the first that cannot be read (or a type outside 0-3); what was
// read before stays. 1 when all five were read, else 0.
int ReadProxySettings(ProxySettings& proxy);
