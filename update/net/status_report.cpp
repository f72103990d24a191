// Status reports to the update server and the release-notes hand-over to the client.
#include <memory>

#include "common/machine_identity.h"
#include "platform/clipboard.h"
#include "platform/window_message.h"
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"

namespace {

constexpr const char* kStatusPath = "/im/update/stat";
constexpr const char* kReleaseNotesMarker = "&RUDU*RUDU(";
constexpr std::uint32_t kReleaseNotesMessage = 4224;

}  // namespace

std::string CUpdateEngine::GetMachineId() {
  return ::GetMachineId(AdapterChoice::PreferWireless, m_adapters ? *m_adapters : platform::SystemNetworkAdapters());
}

int CUpdateEngine::SendStatus(const std::string& account, const std::string& stage, int component,
                              const std::string& detail) {
  CUpdateLog& log = CUpdateLog::Instance();
  CHttpClientCore& http = HttpClient();
  if (!http.Connect(nullptr)) {
    log.Write("[error]failed to connect update server.");
    return 0;
  }
  if (m_resultCode != 0) {
    if (m_errorReported) {
      log.Write("[error]send error msg to server again.");
      return 0;
    }
    m_errorReported = 1;  // before sending: a failed send counts too
  }
  const bool self = component == 1;
  std::string path = kStatusPath;
  path += "?t=" + std::string(m_automatic ? "a" : "m");
  path += "&c=" + std::string(self ? "up" : "im");
  path += "&s=" + stage;
  path += "&sc=" + std::to_string(m_resultCode);
  path += "&scd=" + detail;
  path += "&ov=" + (self ? m_config.m_installedUpdaterVersion : m_config.m_installedVersion);
  path += "&nv=" + (self ? m_serverUpdaterVersion : m_serverVersion);
  path += "&a=" + account;
  path += "&f=" + GetMachineId();
  if (!m_token.empty()) path += "&token=" + m_token;
  log.Write("[------------]send msg to server:%s", path.c_str());
  std::unique_ptr<platform::HttpRequest> file;
  if (!http.Get(file, path)) {
    log.Write("[error]failed to set Server UpdateStatuailed to set Server UpdateStatus.");
    return 0;
  }
  return 1;
}

int CUpdateEngine::ShowReleaseNotes(const std::string& version) {
  if (m_clientWindow == 0) return 0;
  const std::string page = std::string(kUpdateServerHost) + "/upload/" + version + ".html";
  platform::SetClipboardText(platform::GetClipboardText() + kReleaseNotesMarker + page);
  platform::PostWindowMessage(m_clientWindow, platform::WindowMessage{kReleaseNotesMessage, 0, 0});
  return 1;
}
