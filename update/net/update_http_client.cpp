/*
 * Fills in the updater's fixed HTTP choices and leaves settings and cache-busting text to
 * callbacks.
 */
#include "update/net/update_http_client.h"

#include "update/net/update_log.h"

HttpClientProfile CUpdateHttpClient::Profile(std::function<HttpClientSettings()> settings,
                                             std::function<std::string()> cacheBustingText) {
  HttpClientProfile profile;
  profile.userAgent = "zentu-update-proxy";
  profile.appendCacheBusting = true;
  profile.notFoundIsSuccess = false;
  profile.settings = std::move(settings);
  profile.cacheBustingText = std::move(cacheBustingText);
  // The line is passed as an argument, so percent signs in it are not read as format codes.
  profile.log = [](const std::string& line) { CUpdateLog::Instance().Write("%s", line.c_str()); };
  return profile;
}
