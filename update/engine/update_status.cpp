// The resumable status: what a download left for a later run to install
// (update.status in the data folder), and the "IMUPDATE" mark of a pending installation.
#include "update/engine/update_engine.h"
#include "update/engine/update_status_codec.h"
#include "update/net/update_log.h"
#include "update/util/file_helpers.h"
#include "update/util/install_settings.h"

std::string CUpdateEngine::StatusFilePath() const { return m_config.m_dataFolder + kStatusFileName; }
std::string CUpdateEngine::SelfCopyPath() const { return m_config.m_dataFolder + kSelfCopyFileName; }

int CUpdateEngine::SaveStatusForInstall() {
  // Cleared first, so that Shutdown does not save a second time.
  m_downloaded = 0;
  UpdateStatusData status;
  status.automatic = m_automatic;
  status.serverVersion = m_serverVersion;
  status.serverUpdaterVersion = m_serverUpdaterVersion;
  status.displayVersion = m_displayVersion;
  status.downloadedCount = m_downloadedCount;
  status.rows = m_updateList;
  // Whole or not at all: a cut-off write must not leave half a status to install from.
  if (!Files().WriteWhole(StatusFilePath(), CUpdateStatusCodec::Encode(status))) {
    Log().Write("[error]failed to save update status data!");
    return 0;
  }
  WriteInstallSetting("IMUPDATE", "1", 1);
  return 1;
}

int CUpdateEngine::LoadStatus() {
  // A stored status is not used when the server has nothing newer.
  if (CheckVersionOnce() && !HasNewClientVersion()) {
    WriteInstallSetting("IMUPDATE", "0", 1);
    m_upToDate = 1;
    return 0;
  }
  std::string bytes;
  if (!Files().ReadWhole(StatusFilePath(), bytes) || bytes.size() < 4) return 0;
  std::optional<UpdateStatusData> status = CUpdateStatusCodec::Decode(bytes);
  if (!status) {
    // Counts as absent: the run goes on and downloads afresh.
    Log().Write("[error]update.status is malformed, ignored.");
    return 0;
  }
  m_automatic = status->automatic;
  m_serverVersion = std::move(status->serverVersion);
  m_serverUpdaterVersion = std::move(status->serverUpdaterVersion);
  m_displayVersion = std::move(status->displayVersion);
  m_downloadedCount = status->downloadedCount;
  m_updateList = std::move(status->rows);
  // The dialog's progress during the installation counts these rows.
  m_updateListSize = static_cast<int>(m_updateList.size());
  return 1;
}

int CUpdateEngine::RemoveStatus() {
  m_downloaded = 0;
  WriteInstallSetting("IMUPDATE", "0", 1);
  Files().Discard(SelfCopyPath());  // the temporary updater of a self-update; may be gone
  const std::string statusFile = StatusFilePath();
  if (Files().Exists(statusFile) && !Files().Remove(statusFile)) {
    Log().Write("[error]failed to remove update.status!");
    m_resultCode = kResultStatusNotRemoved;
    return 0;
  }
  // Never the current folder, where downloads go without a Documents folder.
  if (!m_config.m_updateFolder.empty()) {
    DeleteFolderTree(Files(), m_config.m_updateFolder,
                     [this](const std::string& line) { Log().Write("%s", line.c_str()); });
  }
  return 1;
}
