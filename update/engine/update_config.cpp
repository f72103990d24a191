#include "update/engine/update_config.h"

#include <utility>

#include "common/proxy_settings.h"
#include "platform/environment.h"
#include "update/util/folder_paths.h"
#include "update/util/install_settings.h"

CUpdateConfig::CUpdateConfig() {
  const auto configured = platform::GetEnv(kServerOverrideVariable);
  // A variable that is set but empty counts as not set.
  m_serverHost = configured && !configured->empty() ? *configured : std::string(kUpdateServerHost);
}

int CUpdateConfig::Load() {
  if (m_loaded) return 1;

  std::string value;
  std::uint32_t size = kUninstallStringBytes;
  if (ReadInstallSetting("UninstallString", &value, nullptr, &size) == 1) m_installFolder = FolderOfPath(value);
  value.clear();
  // Assigned only on success, so a missing value leaves the member empty.
  if (ReadInstallSetting("im", &value) == 1) m_installedVersion = value;
  value.clear();
  if (ReadInstallSetting("selfUpdate", &value) == 1) m_installedUpdaterVersion = value;

  const UserFolders folders = PrepareUserFolders();
  m_updateFolder = folders.update;
  m_dataFolder = folders.data;

  // The result is ignored: missing proxy values do not make Load fail.
  ReadProxySettings();
  m_loaded = 1;
  return 1;
}

int CUpdateConfig::ReadProxySettings() { return ::ReadProxySettings(m_proxy); }

HttpClientSettings HttpSettingsOf(const CUpdateConfig& config) {
  HttpClientSettings settings;
  settings.proxy = config.m_proxy;
  settings.serverHost = config.m_serverHost;
  settings.serverUserName = config.m_serverUserName;
  settings.serverPassword = config.m_serverPassword;
  return settings;
}
