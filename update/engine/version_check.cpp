// The version answer: which product and updater versions the server calls current.
#include <memory>

#include "platform/text.h"
#include "update/engine/update_engine.h"
#include "update/engine/version_list.h"
#include "update/net/update_log.h"

namespace {

// The value of a version-answer line: after its first ":", trailing blanks, carriage
// returns and line feeds removed (leading blanks kept).
std::string ValueAfterFirstColon(const std::string& line) {
  std::string value = line.substr(line.find(':') + 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\n')) value.pop_back();
  return value;
}

}  // namespace

int CUpdateEngine::HasNewClientVersion() const {
  return CompareVersions(m_serverVersion.c_str(), m_config.m_installedVersion.c_str()) == 1 ? 1 : 0;
}

int CUpdateEngine::HasNewUpdaterVersion() const {
  return CompareVersions(m_serverUpdaterVersion.c_str(), m_config.m_installedUpdaterVersion.c_str()) == 1 ? 1 : 0;
}

int CUpdateEngine::CheckVersion() {
  CUpdateLog& log = CUpdateLog::Instance();
  CHttpClientCore& http = HttpClient();
  if (!http.Connect(nullptr)) {
    log.Write("[error]failed to connect update server.");
    return 0;
  }
  std::string path = m_config.m_serverBasePath + "version.dat?";
  path += "t=" + std::string(m_automatic ? "a" : "m");
  path += "&v=" + m_config.m_installedVersion;
  path += "&uv=" + m_config.m_installedUpdaterVersion;
  path += "&a=" + m_account;
  path += "&f=" + GetMachineId();
  if (!m_umOption.empty()) path += "&um=" + m_umOption;
  std::unique_ptr<platform::HttpRequest> answer;
  if (!http.Get(answer, path)) {
    log.Write("[error]failed to get version.dat.");
    return 0;
  }
  const struct {
    const char* key;
    std::string* member;
  } keys[] = {{"selfUpdate:", &m_serverUpdaterVersion},
              {"im:", &m_serverVersion},
              {"DisplayVersion:", &m_displayVersion},
              {"token:", &m_token}};
  const auto applyLine = [&](const std::string& bytes) {
    const auto line = platform::text::FromCodePage(platform::text::kCodePageGbk, bytes, true);
    if (!line) return false;
    for (const auto& [key, member] : keys) {
      if (line->find(key) != std::string::npos) {
        *member = ValueAfterFirstColon(*line);
        break;
      }
    }
    return true;
  };
  std::string pending;
  char buffer[4096];
  for (;;) {
    const long n = answer->Read(buffer, sizeof buffer);
    if (n < 0) return 0;
    if (n == 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      if (!applyLine(pending.substr(start, end - start + 1))) return 0;
    pending.erase(0, start);
  }
  if (!pending.empty() && !applyLine(pending)) return 0;
  return 1;
}
