// The engine's HTTP client and its one-file download: thin calls into net/.
#include "update/engine/update_engine.h"
#include "update/net/download.h"
#include "update/net/update_http_client.h"
#include "update/net/update_log.h"
#include "update/util/cabinet_check.h"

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

CHttpClientCore& CUpdateEngine::HttpClient() {
  if (m_httpClient) return *m_httpClient;
  // The process-wide client, bound to the process's engine; lives until exit.
  static CHttpClientCore client(Instance().HttpProfile());
  return client;
}

int CUpdateEngine::CheckDownloadedArchive(const std::string& name, const std::string& localPath, bool resumed) {
  if (!resumed) return 1;
  std::string reason;
  if (IsWholeCabinet(localPath, reason)) return 1;
  CUpdateLog::Instance().Write("[error]continued download of %s is not a whole archive (%s)", name.c_str(),
                               reason.c_str());
  return 0;
}

int CUpdateEngine::DownloadFile(const std::string& name, std::uint32_t* bytes,
                                const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  DownloadOptions options;
  options.kind = KindOfServerFile(name);
  options.retry = m_retryPolicy;
  options.limits = m_httpLimits;
  options.sleep = m_retrySleep;
  options.progress = progress;
  DownloadResult result;
  if (!DownloadToUpdateFolder(HttpClient(), m_config.m_serverBasePath, m_config.m_updateFolder, name, bytes, options,
                              &result))
    return 0;
  if (options.kind != FetchKind::Archive || CheckDownloadedArchive(name, result.localPath, result.resumed)) return 1;
  // Once more from nothing: whatever went wrong was in the continued part.
  ForgetPartialDownload(result.localPath);
  options.resume = false;
  if (!DownloadToUpdateFolder(HttpClient(), m_config.m_serverBasePath, m_config.m_updateFolder, name, bytes, options,
                              &result))
    return 0;
  return CheckDownloadedArchive(name, result.localPath, result.resumed);
}
