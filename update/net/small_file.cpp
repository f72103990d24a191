#include "update/net/small_file.h"

#include <memory>

#include "update/net/transfer_limits.h"

int FetchSmallFile(CHttpClientCore& http, const std::string& basePath, const std::string& name, std::size_t limit,
                   std::string& body, std::string& reason) {
  body.clear();
  if (!http.Connect(nullptr)) return reason = "no connection to the update server", 0;
  std::unique_ptr<platform::HttpRequest> file;
  // The transport's bounds of every request: connect time-out, low speed, redirects.
  HttpGetOptions options;
  options.limits = UpdaterHttpLimits();
  if (!http.Get(file, basePath + name, options)) return reason = name + " not fetched", 0;
  char buffer[4096];
  for (long n; (n = file->Read(buffer, sizeof buffer)) != 0;) {
    if (n < 0) return body.clear(), reason = name + ": the transfer broke", 0;
    if (static_cast<std::size_t>(n) > limit - body.size())
      return body.clear(), reason = name + " larger than " + std::to_string(limit) + " bytes", 0;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return 1;
}
