// CUpdateHttpClient: the updater's HTTP client profile over the shared client core:
// user agent "zentu-update-proxy", the run's cache-busting parameter on every request,
// and run-log lines. The caller supplies the session settings (proxy, server,
// credentials), the run's cache-busting text and where the log lines go.
#pragma once

#include <functional>
#include <string>

#include "common/http_client_core.h"

class CUpdateHttpClient {
 public:
  static HttpClientProfile Profile(std::function<HttpClientSettings()> settings,
                                   std::function<std::string()> cacheBustingText,
                                   std::function<void(const std::string& line)> log);
};
