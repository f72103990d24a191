// Downloading the update archives: one "<name>.dat" per row of the update list.
#include "update/engine/update_engine.h"
#include "update/engine/version_list.h"
#include "update/net/update_log.h"
#include "update/util/folder_paths.h"

int CUpdateEngine::DownloadUpdateFiles() {
  m_state = kNoticeFileDownloaded;
  CUpdateLog& log = Log();
  for (CDataFile& row : m_updateList) {
    const std::string name = row.Name();
    if (name == kVersionListName) continue;
    std::uint32_t bytes = 0;
    const std::string archive = name + ".dat";
    if (!DownloadFile(archive, &bytes) ||
        !IsReleaseFile(archive, m_config.m_updateFolder + ToLocalSeparators(archive))) {
      NotifyDialog(kNoticeFileDownloaded, reinterpret_cast<std::uintptr_t>(&row), 0);
      log.Write("[error]failed to download file %s", name.c_str());
      return 0;
    }
    ++m_downloadedCount;
    row.m_flags |= CDataFile::kFlagDownloaded;
    NotifyDialog(kNoticeFileDownloaded, reinterpret_cast<std::uintptr_t>(&row), static_cast<std::intptr_t>(bytes));
    log.Write("[info]success to download file %s", name.c_str());
  }
  return 1;
}
