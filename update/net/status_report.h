// Status reports to the update server, and the release-notes hand-over to the client.
#pragma once

#include <cstdint>
#include <string>

#include "common/http_client_core.h"
#include "update/net/update_log.h"

// One report: which stage of which component ended how.
struct StatusReport {
  bool automatic = false;   // "t=a" for runs without a window, else "t=m"
  bool updater = false;     // "c=up" for the updater itself, else "c=im"
  std::string stage;        // "download" or "setup"
  int resultCode = 0;
  std::string detail;
  std::string installedVersion;
  std::string serverVersion;
  std::string account;
  std::string machineId;
  std::string token;        // left out when empty
};

// "/im/update/stat?t=...&c=...&s=...&sc=...&scd=...&ov=...&nv=...&a=...&f=..." and
// "&token=..." when there is one; values go as they are.
std::string StatusReportPath(const StatusReport& report);

// Logs the path and sends it on a connected client; 1 when the server took it.
int SendStatusReport(CHttpClientCore& http, CUpdateLog& log, const StatusReport& report);

// Puts "&RUDU*RUDU(" and the release-notes page of the version behind the clipboard's
// text and posts message 4224 to the client's window. 0 without a client window.
int HandReleaseNotesToClient(std::int64_t clientWindow, const std::string& webHost, const std::string& version);
