// The three requests of the dialog: posted on the main thread, run on the worker.
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"
#include "update/util/update_strings.h"

namespace {

// Entries of the status log, after the matching report.
constexpr const char* kDownloadFailedEntry = "[主程序下载失败]%s--%s--%s--%d";
// Both download entries take account, stage, component and result code in this order, so one
// WriteStatus call can use either.
constexpr const char* kDownloadSucceededEntry = "[主程序下载成功]%s--%s--%s--%d";
constexpr const char* kSetupSucceededEntry = "[主程序安装成功]%s--%s--%s--\n\r";
constexpr const char* kStageDownload = "ZENTU_UPDATE_STATUS_DOWNLOAD";
constexpr const char* kStageSetup = "ZENTU_UPDATE_STATUS_SETUP";
constexpr const char* kComponentClient = "ZENTU_UPDATE_CLIENT";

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
      CUpdateLog::Instance().Write("[error]failed to check, update window is null.");
      return 0;
    }
  }
  // PostRequest takes the same mutex, so the scope above must have ended. It tests the window
  // again and answers 0 if that went away in between.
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
  CUpdateLog& log = CUpdateLog::Instance();
  log.Write("[info]begin check up version...");
  m_state = 2;
  NotifyDialog(2);
  if (CheckVersionOnce()) {
    log.Write("[info]success to check up");
    m_state = 4;
    NotifyDialog(4);
  } else {
    log.Write("[error]failed to check up version");
    m_state = 13;
    NotifyDialog(13);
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
  CUpdateLog& log = CUpdateLog::Instance();
  log.Write("[info]begin download files...");
  // A code left by an earlier request would make an up-to-date product look like a failure below
  // and choose the wrong log entry.
  m_resultCode = 0;
  SwitchToDownloadHost();
  GrantInstallFolderAccess();
  if (BuildUpdateList()) {
    log.Write("[info]%d files to download.", m_updateListSize);
    m_state = 5;
    NotifyDialog(5);
    if (DownloadUpdateFiles()) {
      log.Write("[info]sucess to download update files.");
      m_state = 7;
      NotifyDialog(7);
      m_downloaded = 1;
    } else {
      log.Write("[error]failed to download update files.");
      m_updateList.clear();
      m_state = 13;
      m_resultCode = 143;
      NotifyDialog(13);
      if (m_automatic) ShowReleaseNotes(m_serverVersion);
    }
  } else {
    log.Write("[error]failed to make update list.");
    m_state = 13;
    NotifyDialog(13);
    if (m_automatic) ShowReleaseNotes(m_serverVersion);
    // Up to date: nothing to report.
    if (m_resultCode == 0) return;
  }
  // Comes before SendStatus, so that the report goes to the regular server and not to the host
  // that served the files.
  SwitchBackFromDownloadHost();
  SendStatus(m_account, "download", 0, "");
  log.WriteStatus(m_resultCode != 0 ? kDownloadFailedEntry : kDownloadSucceededEntry, m_account.c_str(),
                  kStageDownload, kComponentClient, m_resultCode);
}

void CUpdateEngine::OnInstallRequest() {
  CUpdateLog& log = CUpdateLog::Instance();
  constexpr std::uint32_t kStyle = platform::kMbOk | platform::kMbIconWarning | platform::kMbTopmost;
  // The boxes have no owner: the dialog may be gone, and it stays responsive.
  for (int round = 0; round < kCloseRounds && IsClientRunning(); ++round) {
    MessageBox().Show(LoadUpdateString(2016), LoadUpdateString(2001), kStyle);
    KillProcessesByName(kClientProgram);
    KillProcessesByName(kWebHelperProgram);
  }
  // Asked again because the loop also ends after its third round. The state goes back to 7, the
  // one a finished download leaves, and nothing is reported.
  if (IsClientRunning()) {
    MessageBox().Show(LoadUpdateString(2046), LoadUpdateString(2001), kStyle);
    m_state = 7;
    NotifyDialog(7);
    return;
  }
  log.Write("[info]begin setup...");
  m_state = 8;
  m_resultCode = 0;
  NotifyDialog(8);
  if (InstallUpdate()) {
    m_journal.End();
    log.Write("[info]success to setup.");
    m_state = 12;
    NotifyDialog(12);
  } else {
    log.Write("[error]failed to setup");
    log.Write("[info]begin to recovery");
    m_state = 14;
    NotifyDialog(14);
    // Cut off during the recovery, the next start undoes the whole installation.
    m_journal.Abandon();
    RecoverFromBackups();
    // Ended only after the backups are restored; ending it earlier would leave the next start
    // nothing to undo after a cut-off recovery.
    m_journal.End();
    m_state = 15;
    NotifyDialog(15);
  }
  SendStatus(m_account, "setup", 0, "");
  // The entry has no place for a result code, so it is written for success alone.
  if (m_resultCode == 0)
    log.WriteStatus(kSetupSucceededEntry, m_account.c_str(), kStageSetup, kComponentClient);
}
