// The installation: extraction with backups, the post-setup commands and the clean-up,
// each a stage of its own; the install request recovers when this fails.
#include "platform/filesystem.h"
#include "update/engine/update_engine.h"
#include "update/engine/version_list.h"
#include "update/net/update_log.h"
#include "update/util/file_helpers.h"
#include "update/util/folder_paths.h"

int CUpdateEngine::InstallUpdate() {
  CUpdateLog& log = Log();
  m_extractedCount = 0;
  GrantInstallFolderAccess();
  if (!m_updateList.empty() && static_cast<int>(m_updateList.size()) != m_downloadedCount) {
    log.Write("[error]failed to setup:not all of files downloaded.");
    m_resultCode = kResultNotAllDownloaded;
    return 0;
  }
  // What was downloaded is what the publisher signed, or nothing is touched.
  if (!VerifyDownloadedRelease()) {
    m_resultCode = kResultExtractionFailed;
    return 0;
  }
  // Nothing changes in the installation folder before its journal is on the disk.
  m_journal.SetPath(m_config.m_dataFolder + kJournalFileName);
  if (!m_journal.Begin(m_serverVersion, m_serverUpdaterVersion, m_displayVersion)) {
    log.Write("[error]failed to write the installation journal %s", m_journal.Path().c_str());
    m_resultCode = kResultExtractionFailed;
    return 0;
  }
  m_state = kNoticeFileExtracted;
  if (!ExtractUpdateFiles()) {
    log.Write("[error]failed to extract update files");
    return 0;
  }
  // The product's language file, where this version expects it. (Its folder is
  // "ImConfig", as the install settings name it; Windows ignores the letter case.)
  const std::string install = m_config.m_installFolder;
  constexpr char sep = platform::kPathSeparator;
  const std::string languageFile = install + "ImConfig" + sep + "language.ini";
  if (!Files().Exists(languageFile) && m_journal.WillCreate(languageFile))
    Files().CopyNew(install + "language.ini", languageFile);
  SwitchToDownloadHost();
  if (!RunPostSetup()) {
    log.Write("[error]failed on post setup");
    SwitchBackFromDownloadHost();
    return 0;
  }
  SwitchBackFromDownloadHost();
  // The new files are on the disk before the journal says the installation came
  // through; from then on an interruption is finished, not undone.
  std::vector<std::string> written = {install + kVersionListName, languageFile};
  for (const CDataFile& row : m_updateList)
    if (row.m_flags & CDataFile::kFlagExtracted) written.push_back(install + ToLocalSeparators(row.Name()));
  if (!m_journal.Commit(written)) {
    log.Write("[error]failed to write the installation journal %s", m_journal.Path().c_str());
    return 0;
  }
  return FinishInstall();
}
