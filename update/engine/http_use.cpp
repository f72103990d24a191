// The engine's HTTP client and its one-file download: thin calls into net/.
#include "update/engine/update_engine.h"
#include "update/net/download.h"
#include "update/net/update_http_client.h"

HttpClientProfile CUpdateEngine::HttpProfile() {
  return CUpdateHttpClient::Profile(
      [this] {
        m_config.Load();
        return HttpSettingsOf(m_config);
      },
      [this] { return m_cacheBustingText; }, [this](const std::string& line) { Log().Write("%s", line.c_str()); });
}

CHttpClientCore& CUpdateEngine::HttpClient() {
  if (m_services.http) return *m_services.http;
  // Made on first use: the start-up's version check on the main thread, or the worker.
  if (!m_ownHttp) m_ownHttp = std::make_unique<CHttpClientCore>(HttpProfile());
  return *m_ownHttp;
}

int CUpdateEngine::DownloadFile(const std::string& name, std::uint32_t* bytes) {
  return DownloadToUpdateFolder(HttpClient(), Log(), m_config.m_serverBasePath, m_config.m_updateFolder, name, bytes);
}
