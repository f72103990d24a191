// The three requests of the dialog: posted on the main thread, run on the worker.
#include "update/engine/status_entries.h"
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"
#include "update/util/update_strings.h"

namespace {

constexpr int kCloseRounds = 3;

}  // namespace

// The request is counted before it is posted, because the worker may finish it and lower
// m_pendingRequests before Post returns. A refused post takes the count back. The mutex is held
// from the null test through Post, so the window tested is the one used.
int CUpdateEngine::PostRequest(std::uint32_t request) {
  std::lock_guard lock(m_workerWindowMutex);
  if (!m_workerWindow) return 0;
  ++m_pendingRequests;
  if (m_workerWindow->Post(platform::WindowMessage{request, 0, 0})) return 1;
  --m_pendingRequests;
  return 0;
}

int CUpdateEngine::StartCheck() {
  {
    std::lock_guard lock(m_workerWindowMutex);
    if (!m_workerWindow) {
      Log().Write("[error]failed to check, update window is null.");
      return 0;
    }
  }
  return PostRequest(kRequestCheck);
}

int CUpdateEngine::StartDownload() {
  {
    std::lock_guard lock(m_workerWindowMutex);
    // Returns before m_downloadRequests is raised, so a press without a window does not use up the
    // one download.
    if (!m_workerWindow) return 0;
  }
  // Once per process: a second press while the first download runs posts nothing.
  if (m_downloadRequests++ == 0) PostRequest(kRequestDownload);
  return 1;
}

int CUpdateEngine::StartInstall() { return PostRequest(kRequestInstall); }

std::optional<std::intptr_t> CUpdateEngine::OnWorkerMessage(const platform::WindowMessage& message) {
  switch (message.message) {
    case kRequestCheck: OnCheckRequest(); break;
    case kRequestDownload: OnDownloadRequest(); break;
    case kRequestInstall: OnInstallRequest(); break;
    default: return std::nullopt;
  }
  // Lowered after the handler has returned, so the count covers the running request as well as the
  // waiting ones. Other messages leave through the default case and do not touch it.
  --m_pendingRequests;
  return 0;
}

// Only a success is remembered; after a failure the next call runs CheckVersion again.
int CUpdateEngine::CheckVersionOnce() {
  if (m_versionChecked) return 1;
  if (!CheckVersion()) return 0;
  m_versionChecked = 1;
  return 1;
}

void CUpdateEngine::OnCheckRequest() {
  CUpdateLog& log = Log();
  log.Write("[info]begin check up version...");
  m_state = kNoticeChecking;
  NotifyDialog(kNoticeChecking);
  if (CheckVersionOnce()) {
    log.Write("[info]success to check up");
    m_state = kNoticeCheckDone;
    NotifyDialog(kNoticeCheckDone);
  } else {
    log.Write("[error]failed to check up version");
    m_state = kNoticeFailed;
    NotifyDialog(kNoticeFailed);
  }
}

void CUpdateEngine::SwitchToDownloadHost() {
  if (m_uphOption.empty()) return;
  HttpClient().Reset();
  HttpClient().Connect(m_uphOption.c_str());
}

void CUpdateEngine::SwitchBackFromDownloadHost() {
  if (!m_uphOption.empty()) HttpClient().Reset();
}

void CUpdateEngine::OnDownloadRequest() {
  CUpdateLog& log = Log();
  log.Write("[info]begin download files...");
  m_resultCode = kResultNone;
  SwitchToDownloadHost();
  GrantInstallFolderAccess();
  if (BuildUpdateList()) {
    log.Write("[info]%d files to download.", m_updateListSize);
    m_state = kNoticeListReady;
    NotifyDialog(kNoticeListReady);
    if (DownloadUpdateFiles()) {
      log.Write("[info]sucess to download update files.");
      m_state = kNoticeReadyToInstall;
      NotifyDialog(kNoticeReadyToInstall);
      m_downloaded = 1;
    } else {
      log.Write("[error]failed to download update files.");
      m_updateList.clear();
      m_state = kNoticeFailed;
      m_resultCode = kResultArchiveNotDownloaded;
      NotifyDialog(kNoticeFailed);
      if (m_automatic) ShowReleaseNotes(m_serverVersion);
    }
  } else {
    log.Write("[error]failed to make update list.");
    m_state = kNoticeFailed;
    NotifyDialog(kNoticeFailed);
    if (m_automatic) ShowReleaseNotes(m_serverVersion);
    // Up to date: nothing to report.
    if (m_resultCode == kResultNone) return;
  }
  SwitchBackFromDownloadHost();
  SendStatus(m_account, kReportDownload, 0, "");
  log.WriteStatus(m_resultCode != kResultNone ? kDownloadFailedEntry : kDownloadSucceededEntry, m_account.c_str(),
                  kStageDownload, kComponentClient, m_resultCode);
}

void CUpdateEngine::OnInstallRequest() {
  CUpdateLog& log = Log();
  constexpr std::uint32_t kStyle = platform::kMbOk | platform::kMbIconWarning | platform::kMbTopmost;
  // The boxes have no owner: the dialog may be gone, and it stays responsive.
  for (int round = 0; round < kCloseRounds && IsClientRunning(); ++round) {
    MessageBox().Show(LoadUpdateString(kStringClosingProduct), LoadUpdateString(kStringCaption), kStyle);
    KillProcessesByName(kClientProgram);
    KillProcessesByName(kWebHelperProgram);
  }
  if (IsClientRunning()) {
    MessageBox().Show(LoadUpdateString(kStringCloseProductFailed), LoadUpdateString(kStringCaption), kStyle);
    m_state = kNoticeReadyToInstall;
    NotifyDialog(kNoticeReadyToInstall);
    return;
  }
  log.Write("[info]begin setup...");
  m_state = kNoticeInstalling;
  m_resultCode = kResultNone;
  NotifyDialog(kNoticeInstalling);
  if (InstallUpdate()) {
    m_journal.End();
    log.Write("[info]success to setup.");
    m_state = kNoticeInstalled;
    NotifyDialog(kNoticeInstalled);
  } else {
    log.Write("[error]failed to setup");
    log.Write("[info]begin to recovery");
    m_state = kNoticeRecovering;
    NotifyDialog(kNoticeRecovering);
    // Cut off during the recovery, the next start undoes the whole installation.
    m_journal.Abandon();
    RecoverFromBackups();
    m_journal.End();
    m_state = kNoticeRecovered;
    NotifyDialog(kNoticeRecovered);
  }
  SendStatus(m_account, kReportSetup, 0, "");
  if (m_resultCode == kResultNone)
    log.WriteStatus(kSetupSucceededEntry, m_account.c_str(), kStageSetup, kComponentClient);
}
