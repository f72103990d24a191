#include "update/engine/update_config.h"

#include <utility>

#include "common/proxy_settings.h"
#include "platform/environment.h"
#include "update/util/folder_paths.h"
#include "update/util/install_settings.h"

CUpdateConfig::CUpdateConfig() {
  const auto configured = platform::GetEnv(kServerOverrideVariable);
  m_serverHost = configured && !configured->empty() ? *configured : std::string(kUpdateServerHost);
}

int CUpdateConfig::Load() {
  if (m_loaded) return 1;

  std::string value;
  std::uint32_t size = kUninstallStringBytes;
  if (ReadInstallSetting("UninstallString", &value, nullptr, &size) == 1) m_installFolder = FolderOfPath(value);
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
  ProxySettings proxy{m_proxyType, m_proxyAddress, m_proxyPort, m_proxyUserName, m_proxyPassword};
  const int result = ::ReadProxySettings(proxy);
  m_proxyType = proxy.type;
  m_proxyAddress = std::move(proxy.address);
  m_proxyPort = proxy.port;
  m_proxyUserName = std::move(proxy.userName);
  m_proxyPassword = std::move(proxy.password);
  return result;
}

HttpClientSettings HttpSettingsOf(const CUpdateConfig& config) {
  HttpClientSettings settings;
  settings.proxyType = config.m_proxyType;
  settings.proxyAddress = config.m_proxyAddress;
  settings.proxyPort = config.m_proxyPort;
  settings.proxyUserName = config.m_proxyUserName;
  settings.proxyPassword = config.m_proxyPassword;
  settings.serverHost = config.m_serverHost;
  settings.serverUserName = config.m_serverUserName;
  settings.serverPassword = config.m_serverPassword;
  return settings;
}
