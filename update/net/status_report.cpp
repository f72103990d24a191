#include "update/net/status_report.h"

#include <memory>

#include "platform/clipboard.h"
#include "platform/window_message.h"
#include "update/net/update_log.h"

namespace {

constexpr const char* kStatusPath = "/im/update/stat";
constexpr const char* kReleaseNotesMarker = "&RUDU*RUDU(";
constexpr std::uint32_t kReleaseNotesMessage = 4224;

}  // namespace

std::string StatusReportPath(const StatusReport& report) {
  std::string path = kStatusPath;
  path += "?t=" + std::string(report.automatic ? "a" : "m");
  path += "&c=" + std::string(report.updater ? "up" : "im");
  path += "&s=" + report.stage;
  path += "&sc=" + std::to_string(report.resultCode);
  path += "&scd=" + report.detail;
  path += "&ov=" + report.installedVersion;
  path += "&nv=" + report.serverVersion;
  path += "&a=" + report.account;
  path += "&f=" + report.machineId;
  if (!report.token.empty()) path += "&token=" + report.token;
  return path;
}

int SendStatusReport(CHttpClientCore& http, CUpdateLog& log, const StatusReport& report) {
  const std::string path = StatusReportPath(report);
  log.Write("[------------]send msg to server:%s", path.c_str());
  std::unique_ptr<platform::HttpRequest> file;
  if (!http.Get(file, path)) {
    log.Write("[error]failed to set Server UpdateStatuailed to set Server UpdateStatus.");
    return 0;
  }
  return 1;
}

int HandReleaseNotesToClient(std::int64_t clientWindow, const std::string& webHost, const std::string& version) {
  if (clientWindow == 0) return 0;
  const std::string page = webHost + "/upload/" + version + ".html";
  platform::SetClipboardText(platform::GetClipboardText() + kReleaseNotesMarker + page);
  platform::PostWindowMessage(clientWindow, platform::WindowMessage{kReleaseNotesMessage, 0, 0});
  return 1;
}
