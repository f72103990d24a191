#include "quorbit/qob_reporter.h"

#include "common/machine_identity.h"
#include "common/proxy_settings.h"
#include "outside/basalt/basalt.h"
#include "platform/text.h"
#include "quorbit/failed_reports.h"
#include "quorbit/report_files.h"

namespace {

constexpr int kLogPathCapacity = 250;  // characters, as basalt's path service is asked

}  // namespace

QobConfig QobConfig::Load() {
  QobConfig config;
  const auto settings = CProfile::GetProfile(kQobProfileNumber);
  config.reportPath = settings->ReadSet(kQobSection, kQobReportPathKey, kQobDefaultReportPath);
  wchar_t folder[kLogPathCapacity] = {};
  CCommPath::instance()->GetLogPathW(folder, kLogPathCapacity);
  const std::string logFolder = platform::text::WideToUtf8(folder);
  config.sentFilePath = logFolder + kQobSentFileName;
  config.failedFilePath = logFolder + kQobFailedFileName;
  config.logFilePath = logFolder + kQobLogFileName;
  config.machineId = GetMachineId(AdapterChoice::PreferBuiltInWired);
  return config;
}

// ParseFailedReports searches for these same markers, so a change to one here must be made there
// too.
std::string QobObjectPath(const QobConfig& config, const std::string& userText, const QobEvent& event) {
  std::string path;
  // The fixed markers take 34 characters and the type at most 11, so 48 covers both without a
  // second allocation.
  path.reserve(config.reportPath.size() + userText.size() + config.machineId.size() + event.action.size() +
               event.timestamp.size() + 48);
  path += config.reportPath;
  path += "?ID=";
  path += userText;
  path += "&key=";
  path += config.machineId;
  path += "&type=";
  path += std::to_string(event.type);
  path += "&action=";
  path += event.action;
  path += "&timestamp=";
  path += event.timestamp;
  return path;
}

std::string QobCachePath(const QobConfig& config, const std::string& userText, const QobEvent& event) {
  return QobObjectPath(config, EscapeCacheValue(userText), event);
}

HttpClientProfile CQobReporter::Profile(const std::atomic<bool>* abandoned) {
  HttpClientProfile profile;
  profile.userAgent = "zentu-QOB-proxy";
  profile.appendCacheBusting = false;
  profile.notFoundIsSuccess = true;
  profile.settings = [] {
    HttpClientSettings settings;
    ReadProxySettings(settings.proxy);
    // The server credentials stay empty: the statistics server is not asked for any.
    return settings;
  };
  profile.timeouts = kTimeouts;
  if (abandoned) profile.abandon = [abandoned] { return abandoned->load(); };
  return profile;
}

CQobReporter::CQobReporter(QobConfig config) : m_config(std::move(config)), m_client(Profile(&m_abandoned)) {}

int CQobReporter::ConnectAfresh() {
  // Read at each connect, so a changed host takes effect without loading the library again.
  const std::string host = CProfile::GetProfile(kQobProfileNumber)->ReadSet(kQobSection, kQobHostKey, kQobDefaultHost);
  m_client.Reset();
  return m_client.Connect(host.c_str());
}

// The result can be ignored: SendReport connects again if there is still no connection.
void CQobReporter::Start() { ConnectAfresh(); }

void CQobReporter::AppendFailed(std::string_view prefix, const std::string& path) {
  std::size_t dropped = 0;
  AppendReportLine(m_config.failedFilePath, std::string(prefix) + path, kQobFailedFileLimit, &dropped);
  if (dropped > 0)
    QobLog(m_config.logFilePath, "[info]failed-report file over " + std::to_string(kQobFailedFileLimit) +
                                     " bytes: its " + std::to_string(dropped) + " oldest reports were dropped");
}

int CQobReporter::SendReport(const QobEvent& event, const std::string& userText) {
  m_answered = false;
  const std::string path = QobCachePath(m_config, userText, event);
  if (m_abandoned || (!m_client.Connection() && !ConnectAfresh())) {
    AppendFailed(kQobFailedPrefix, path);
    return 0;
  }
  std::unique_ptr<platform::HttpRequest> answer;
  const int sent = m_client.Get(answer, QobObjectPath(m_config, userText, event));
  m_answered = m_client.Answered();
  if (sent) {
    AppendReportLine(m_config.sentFilePath, std::string(kQobSentPrefix) + path);
    return 1;
  }
  AppendFailed(kQobFailedPrefix, path);
  return 0;
}

void CQobReporter::KeepForNextStart(const QobEvent& event, const std::string& userText) {
  AppendFailed(userText.empty() ? kQobWaitingPrefix : kQobFailedPrefix, QobCachePath(m_config, userText, event));
}

void CQobReporter::Finish() { m_client.Reset(); }
