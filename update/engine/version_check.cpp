// The version answer: which product and updater versions the server calls current.
#include <memory>

#include "update/engine/update_engine.h"
#include "update/engine/version_answer.h"
#include "update/engine/version_list.h"
#include "update/net/download.h"
#include "update/net/update_log.h"

int CUpdateEngine::HasNewClientVersion() const {
  return CompareVersions(m_serverVersion.c_str(), m_config.m_installedVersion.c_str()) == 1 ? 1 : 0;
}

int CUpdateEngine::HasNewUpdaterVersion() const {
  return CompareVersions(m_serverUpdaterVersion.c_str(), m_config.m_installedUpdaterVersion.c_str()) == 1 ? 1 : 0;
}

int CUpdateEngine::CheckVersion() {
  CUpdateLog& log = Log();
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
  std::string body;
  if (!FetchToMemory(http, log, path, "version.dat", FetchOptions(FetchKind::VersionAnswer), body)) {
    // Nothing of a failed answer is recorded: a half or oversized answer is no answer.
    log.Write("[error]failed to get version.dat.");
    return 0;
  }
  // Each key keeps the value it had when the answer does not name it; nothing of an
  // answer that is refused is kept.
  VersionAnswer values{m_serverUpdaterVersion, m_serverVersion, m_displayVersion, m_token};
  CVersionAnswerReader reader(values);
  if (!reader.Feed(body) || !reader.Finish()) {
    log.Write("[error]version.dat refused: %s", reader.Error().c_str());
    return 0;
  }
  m_serverUpdaterVersion = std::move(values.updaterVersion);
  m_serverVersion = std::move(values.version);
  m_displayVersion = std::move(values.displayVersion);
  m_token = std::move(values.token);
  // A pinned publisher vouches for the answer by the versions its manifest names.
  return VerifyReleaseManifest();
}
