// The engine's HTTP client and its one-file download: thin calls into net/.
#include "update/engine/update_engine.h"
#include "update/net/download.h"
#include "update/net/update_http_client.h"
#include "update/net/resume_record.h"
#include "update/util/cabinet_check.h"
#include "update/util/folder_paths.h"

HttpClientProfile CUpdateEngine::HttpProfile() {
  return CUpdateHttpClient::Profile(
      [this] {
        m_config.Load();
        return HttpSettingsOf(m_config);
      },
      [this] { return m_cacheBustingText; }, [this](const std::string& line) { Log().Write("%s", line.c_str()); });
}

CHttpClientCore& CUpdateEngine::HttpClient() {
  if (m_services.http) return *m_services.http;
  // Made on first use: the start-up's version check on the main thread, or the worker.
  if (!m_ownHttp) m_ownHttp = std::make_unique<CHttpClientCore>(HttpProfile());
  return *m_ownHttp;
}

int CUpdateEngine::CheckDownloadedArchive(const std::string& name, const std::string& localPath, bool resumed) {
  if (!resumed) return 1;
  std::string reason;
  if (!IsWholeCabinet(localPath, reason)) {
    Log().Write("[error]continued download of %s is not a whole archive (%s)", name.c_str(), reason.c_str());
    return 0;
  }
  // What an earlier run kept may be bytes the pinned release refused then, or another
  // release's: continued, it would be refused on every run.
  return IsReleaseFile(name, localPath);
}

DownloadOptions CUpdateEngine::FetchOptions(FetchKind kind) {
  DownloadOptions options;
  options.kind = kind;
  options.retry = m_retryPolicy;
  options.limits = m_httpLimits;
  options.sleep = [this](std::chrono::milliseconds delay) { Clock().Sleep(delay); };
  return options;
}

int CUpdateEngine::DownloadFile(const std::string& name, std::uint32_t* bytes,
                                const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  // The download writes the file (and its partial data and record beside it) by name: no
  // link may lead it out of the update folder, from the data folder down.
  const std::string local = m_config.m_updateFolder + ToLocalSeparators(name);
  for (const std::string& path : {local, local + kPartialSuffix, local + kResumeSuffix}) {
    if (const std::optional<std::string> link = Files().FindLink(path)) {
      Log().Write("[error]refused download of %s: a link on the way: %s", name.c_str(), link->c_str());
      return 0;
    }
  }
  // Its folders made here, where no link is followed.
  std::string parent;
  GetParentPath(local, parent);
  if (!parent.empty()) CreateFolderTree(Files(), parent);
  DownloadOptions options = FetchOptions(KindOfServerFile(name));
  options.progress = progress;
  DownloadResult result;
  if (!DownloadToUpdateFolder(HttpClient(), Log(), m_config.m_serverBasePath, m_config.m_updateFolder, name, bytes,
                              options, &result))
    return 0;
  if (options.kind != FetchKind::Archive || CheckDownloadedArchive(name, result.localPath, result.resumed)) return 1;
  // Once more from nothing: whatever went wrong was in the continued part.
  ForgetPartialDownload(result.localPath);
  options.resume = false;
  if (!DownloadToUpdateFolder(HttpClient(), Log(), m_config.m_serverBasePath, m_config.m_updateFolder, name, bytes,
                              options, &result))
    return 0;
  return CheckDownloadedArchive(name, result.localPath, result.resumed);
}
