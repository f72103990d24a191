// The engine's HTTP client and its one-file download: thin calls into net/.
#include "update/engine/update_engine.h"
#include "update/net/download.h"
#include "update/net/update_http_client.h"

// Both callbacks capture this engine's address, so the engine must outlive any client that still
// calls them. Load runs inside the first one, so each request for settings goes through the
// configuration again.
HttpClientProfile CUpdateEngine::HttpProfile() {
  return CUpdateHttpClient::Profile(
      [this] {
        m_config.Load();
        HttpClientSettings settings;
        settings.proxyType = m_config.m_proxyType;
        settings.proxyAddress = m_config.m_proxyAddress;
        settings.proxyPort = m_config.m_proxyPort;
        settings.proxyUserName = m_config.m_proxyUserName;
        settings.proxyPassword = m_config.m_proxyPassword;
        settings.serverHost = m_config.m_serverHost;
        settings.serverUserName = m_config.m_serverUserName;
        settings.serverPassword = m_config.m_serverPassword;
        return settings;
      },
      [this] { return m_cacheBustingText; });
}

// An engine with its own m_httpClient uses that. Otherwise it shares one static client, built on
// first use from Instance()'s profile, not from this engine's.
CHttpClientCore& CUpdateEngine::HttpClient() {
  if (m_httpClient) return *m_httpClient;
  // The process-wide client, bound to the process's engine; lives until exit.
  static CHttpClientCore client(Instance().HttpProfile());
  return client;
}

// Goes through HttpClient(), so an engine's own client also serves its downloads.
int CUpdateEngine::DownloadFile(const std::string& name, std::uint32_t* bytes) {
  return DownloadToUpdateFolder(HttpClient(), m_config.m_serverBasePath, m_config.m_updateFolder, name, bytes);
}
