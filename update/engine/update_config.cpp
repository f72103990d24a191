#include "update/engine/update_config.h"

#include "platform/environment.h"
#include "platform/registry.h"
#include "update/util/folder_paths.h"
#include "update/util/install_settings.h"

CUpdateConfig::CUpdateConfig() {
  const auto configured = platform::GetEnv(kServerOverrideVariable);
  m_serverHost = configured && !configured->empty() ? *configured : std::string(kUpdateServerHost);
}

int CUpdateConfig::Load() {
  if (m_loaded) return 1;

  std::string value;
  if (ReadInstallSetting("UninstallString", &value) == 1) m_installFolder = FolderOfPath(value);
  value.clear();
  if (ReadInstallSetting("im", &value) == 1) m_installedVersion = value;
  value.clear();
  if (ReadInstallSetting("selfUpdate", &value) == 1) m_installedUpdaterVersion = value;

  const UserFolders folders = PrepareUserFolders();
  m_updateFolder = folders.update;
  m_dataFolder = folders.data;

  ReadProxySettings();
  m_loaded = 1;
  return 1;
}

int CUpdateConfig::ReadProxySettings() {
  platform::RegKey key;
  if (!key.Create(platform::RegRoot::CurrentUser, kProductUserKey)) return 0;
  const auto type = key.QueryDword("ProxyType");
  if (!type || *type > 3) return 0;
  m_proxyType = static_cast<int>(*type);
  const auto port = key.QueryDword("ProxyPort");
  if (!port) return 0;
  m_proxyPort = static_cast<std::uint16_t>(*port & 0xFFFF);
  // Each text is read whole, at the size the registry reports for it.
  for (auto [name, member] : {std::pair{"ProxyIP", &m_proxyAddress}, std::pair{"ProxyUsername", &m_proxyUserName},
                              std::pair{"ProxyPassword", &m_proxyPassword}}) {
    const auto text = key.QueryString(name);
    if (!text) return 0;
    *member = *text;
  }
  return 1;
}
