// The installation: extraction with backups, the post-setup commands and the clean-up,
// each a stage of its own; the install request recovers when this fails.
#include <unordered_set>

#include "platform/filesystem.h"
#include "platform/text.h"
#include "update/engine/update_engine.h"
#include "update/engine/version_list.h"
#include "update/net/update_log.h"
#include "update/util/file_helpers.h"
#include "update/util/folder_paths.h"

namespace {

// As the file system compares names: without regard to case on Windows.
std::string NameKey(const std::string& path) {
#if defined(_WIN32)
  return platform::text::ToLowerAscii(path);
#else
  return path;
#endif
}

}  // namespace

bool CUpdateEngine::BeginInstallJournal() {
  // Every name a file of the product has, before or after: the local list, the server's
  // list and the update list. A backup never takes one of them.
  auto names = std::make_shared<std::unordered_set<std::string>>();
  const std::string& install = m_config.m_installFolder;
  const auto add = [&](const std::string& name) { names->insert(NameKey(install + ToLocalSeparators(name))); };
  const bool oldGeneration = CompareVersions(m_config.m_installedVersion.c_str(), "3.2.0.3") != 1;
  ForEachListRow(install + kVersionListName, oldGeneration, [&](ListRow&& row) { add(row.name); });
  ForEachListRow(m_config.m_updateFolder + kVersionListName, false, [&](ListRow&& row) { add(row.name); });
  for (const CDataFile& row : m_updateList) add(row.Name());
  m_journal.SetProductFileTest([names](const std::string& path) { return names->count(NameKey(path)) != 0; });

  // Every change the extraction is going to make, announced at once.
  std::vector<std::string> replaced, created;
  for (const CDataFile& row : m_updateList) {
    const std::string target = install + ToLocalSeparators(row.Name());
    (Files().Exists(target) ? replaced : created).push_back(target);
  }
  return m_journal.Begin({m_serverVersion, m_serverUpdaterVersion, m_displayVersion, m_config.m_installedVersion},
                          replaced, created);
}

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
  if (!BeginInstallJournal()) {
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
  if (!Files().Exists(languageFile) && m_journal.WillCreate(languageFile) &&
      Files().CopyNew(install + "language.ini", languageFile))
    m_journal.Made(languageFile);
  SwitchToDownloadHost();
  if (!RunPostSetup()) {
    log.Write("[error]failed on post setup");
    SwitchBackFromDownloadHost();
    return 0;
  }
  SwitchBackFromDownloadHost();
  // The new files are on the disk before the journal says the installation came
  // through; from then on an interruption is finished, not undone.
  if (!m_journal.Commit()) {
    log.Write("[error]failed to write the installation journal %s", m_journal.Path().c_str());
    return 0;
  }
  return FinishInstall();
}
