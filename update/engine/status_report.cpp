// The engine's status reports, release-notes hand-over and machine identity.
#include "common/machine_identity.h"
#include "update/engine/update_engine.h"
#include "update/net/status_report.h"
#include "update/net/update_log.h"

// The leading :: reaches the free function; without it the name would find this member, which
// takes no arguments.
std::string CUpdateEngine::GetMachineId() {
  return ::GetMachineId(AdapterChoice::PreferWireless, *m_services.adapters);
}

// Returns 0 when nothing was sent. Component 1 reports the updater with its own pair of versions,
// other values the product with its pair. Connecting comes first, so a failed connection does not
// use up the run's one error report.
int CUpdateEngine::SendStatus(const std::string& account, const std::string& stage, int component,
                              const std::string& detail) {
  CUpdateLog& log = Log();
  CHttpClientCore& http = HttpClient();
  if (!http.Connect(nullptr)) {
    log.Write("[error]failed to connect update server.");
    return 0;
  }
  // Only failures are limited to one per run; with kResultNone the report goes out even after an
  // error was reported.
  if (m_resultCode != kResultNone) {
    if (m_errorReported) {
      log.Write("[error]send error msg to server again.");
      return 0;
    }
    m_errorReported = 1;  // before sending: a failed send counts too
  }
  StatusReport report;
  report.automatic = m_automatic != 0;
  report.updater = component == 1;
  report.stage = stage;
  report.resultCode = m_resultCode;
  report.detail = detail;
  report.installedVersion = report.updater ? m_config.m_installedUpdaterVersion : m_config.m_installedVersion;
  report.serverVersion = report.updater ? m_serverUpdaterVersion : m_serverVersion;
  report.account = account;
  report.machineId = GetMachineId();
  report.token = m_token;
  return SendStatusReport(http, log, report);
}

int CUpdateEngine::ShowReleaseNotes(const std::string& version) {
  return HandReleaseNotesToClient(m_clientWindow, kUpdateServerHost, version);
}
