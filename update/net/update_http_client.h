// CUpdateHttpClient: the updater's process-wide HTTP client, the shared client core
// in the updater's profile: user agent "zentu-update-proxy", the run's cache-busting
// parameter on every request, run-log lines, and the engine's configuration for the
// proxy, the server and the credentials.
#pragma once

#include "common/http_client_core.h"

class CUpdateEngine;

class CUpdateHttpClient {
 public:
  // Created on first use for the process's engine; lives until process exit.
  static CHttpClientCore& Instance();
  // The updater's profile bound to an engine (the process's, or a test's).
  static HttpClientProfile ProfileFor(CUpdateEngine& engine);
};
