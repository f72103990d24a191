// The installation: extraction with backups, the post-setup commands and the clean-up,
// each a stage of its own; the install request recovers when this fails.
#include "platform/filesystem.h"
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"
#include "update/util/file_helpers.h"

int CUpdateEngine::InstallUpdate() {
  CUpdateLog& log = CUpdateLog::Instance();
  m_extractedCount = 0;
  GrantInstallFolderAccess();
  if (!m_updateList.empty() && static_cast<int>(m_updateList.size()) != m_downloadedCount) {
    log.Write("[error]failed to setup:not all of files downloaded.");
    m_resultCode = 130;
    return 0;
  }
  m_state = 10;
  if (!ExtractUpdateFiles()) {
    log.Write("[error]failed to extract update files");
    return 0;
  }
  // The product's language file, where this version expects it. (Its folder is
  // "ImConfig", as the install settings name it; Windows ignores the letter case.)
  const std::string install = m_config.m_installFolder;
  constexpr char sep = platform::kPathSeparator;
  const std::string languageFile = install + "ImConfig" + sep + "language.ini";
  if (!PathExists(languageFile)) {
    std::error_code ignored;
    std::filesystem::copy_file(platform::PathFromUtf8(install + "language.ini"), platform::PathFromUtf8(languageFile),
                               ignored);
  }
  SwitchToDownloadHost();
  if (!RunPostSetup()) {
    log.Write("[error]failed on post setup");
    SwitchBackFromDownloadHost();
    return 0;
  }
  SwitchBackFromDownloadHost();
  return FinishInstall();
}
