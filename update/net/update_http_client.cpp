#include "update/net/update_http_client.h"

#include "update/engine/update_engine.h"
#include "update/net/update_log.h"

HttpClientProfile CUpdateHttpClient::ProfileFor(CUpdateEngine& engine) {
  HttpClientProfile profile;
  profile.userAgent = "zentu-update-proxy";
  profile.appendCacheBusting = true;
  profile.notFoundIsSuccess = false;
  profile.settings = [&engine] {
    CUpdateConfig& config = engine.m_config;
    config.Load();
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
  };
  profile.cacheBustingText = [&engine] { return engine.m_cacheBustingText; };
  profile.log = [](const std::string& line) { CUpdateLog::Instance().Write("%s", line.c_str()); };
  return profile;
}

CHttpClientCore& CUpdateHttpClient::Instance() {
  static CHttpClientCore client(ProfileFor(CUpdateEngine::Instance()));
  return client;
}
