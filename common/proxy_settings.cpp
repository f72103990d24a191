/*
 * Copies the per-user proxy values from the registry into the caller's structure, one field at a
 * time.
 */
#include "common/proxy_settings.h"

#include <utility>

#include "platform/registry.h"

int ReadProxySettings(ProxySettings& proxy) {
  platform::RegKey key;
  if (!key.Create(platform::RegRoot::CurrentUser, kProductUserKey)) return 0;
  const auto type = key.QueryDword("ProxyType");
  // Tested before the assignment, so a rejected type leaves the structure untouched.
  if (!type || *type > 3) return 0;
  proxy.type = static_cast<int>(*type);
  const auto port = key.QueryDword("ProxyPort");
  if (!port) return 0;
  proxy.port = static_cast<std::uint16_t>(*port & 0xFFFF);
  // Each text is read whole, at the size the registry reports for it.
  for (auto [name, member] : {std::pair{"ProxyIP", &proxy.address}, std::pair{"ProxyUsername", &proxy.userName},
                              std::pair{"ProxyPassword", &proxy.password}}) {
    const auto text = key.QueryString(name);
    // Without a password value, the address and user name are already stored when this returns 0.
    if (!text) return 0;
    *member = *text;
  }
  return 1;
}
