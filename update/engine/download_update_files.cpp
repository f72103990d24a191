// Downloading the update archives: one "<name>.dat" per row of the update list, with
// progress notices inside each archive.
#include <chrono>

#include "update/engine/transfer_rate.h"
#include "update/engine/update_engine.h"
#include "update/engine/version_list.h"
#include "update/net/update_log.h"
#include "update/util/folder_paths.h"

namespace {

// Progress inside a file reaches the dialog at most this often (each notice waits
// for the dialog to handle it).
constexpr std::int64_t kProgressEveryMs = 500;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int CUpdateEngine::DownloadUpdateFiles() {
  m_state = kNoticeFileDownloaded;
  CUpdateLog& log = Log();
  int fileCount = 0;
  for (const CDataFile& row : m_updateList) fileCount += row.Name() != kVersionListName;
  CTransferRate rate;
  std::uint64_t earlierBytes = 0;  // of the archives done, for the rate and the estimate
  int filesDone = 0;
  for (CDataFile& row : m_updateList) {
    const std::string name = row.Name();
    if (name == kVersionListName) continue;
    std::int64_t lastNotice = NowMs();
    bool first = true;
    const auto progress = [&](std::uint64_t received, std::uint64_t length) {
      const std::int64_t now = NowMs();
      rate.Add(earlierBytes + received, now);
      if (!first && now - lastNotice < kProgressEveryMs) return;
      first = false;
      lastNotice = now;
      DownloadProgress p;
      p.fileNumber = filesDone + 1;
      p.fileCount = fileCount;
      p.fileBytes = received;
      p.fileLength = length;
      p.bytesPerSecond = rate.BytesPerSecond();
      if (length != 0) {
        // The archives still to come are taken to be as large as those so far.
        const std::uint64_t average = filesDone > 0 ? earlierBytes / static_cast<std::uint64_t>(filesDone) : length;
        const std::uint64_t rest =
            (length - std::min(received, length)) + average * static_cast<std::uint64_t>(fileCount - filesDone - 1);
        p.secondsLeft = rate.SecondsFor(rest).value_or(-1);
      }
      NotifyDialog(kNoticeDownloadProgress, reinterpret_cast<std::uintptr_t>(&p), 0);
    };
    std::uint32_t bytes = 0;
    const std::string archive = name + ".dat";
    if (!DownloadFile(archive, &bytes, progress) ||
        !IsReleaseFile(archive, m_config.m_updateFolder + ToLocalSeparators(archive))) {
      NotifyDialog(kNoticeFileDownloaded, reinterpret_cast<std::uintptr_t>(&row), 0);
      log.Write("[error]failed to download file %s", name.c_str());
      return 0;
    }
    earlierBytes += bytes;
    ++filesDone;
    ++m_downloadedCount;
    row.m_flags |= CDataFile::kFlagDownloaded;
    NotifyDialog(kNoticeFileDownloaded, reinterpret_cast<std::uintptr_t>(&row), static_cast<std::intptr_t>(bytes));
    log.Write("[info]success to download file %s", name.c_str());
  }
  return 1;
}
