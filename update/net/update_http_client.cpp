#include "update/net/update_http_client.h"

HttpClientProfile CUpdateHttpClient::Profile(std::function<HttpClientSettings()> settings,
                                             std::function<std::string()> cacheBustingText,
                                             std::function<void(const std::string& line)> log) {
  HttpClientProfile profile;
  profile.userAgent = "zentu-update-proxy";
  profile.appendCacheBusting = true;
  profile.notFoundIsSuccess = false;
  profile.settings = std::move(settings);
  profile.cacheBustingText = std::move(cacheBustingText);
  profile.log = std::move(log);
  return profile;
}
