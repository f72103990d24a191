// The notices of the engine to the user interface, by code: each is also the engine
// state it leaves behind (GetState), except kNoticeProgressText, which changes no
// state. A notice with code n reaches the dialog as window message
// kNoticeMessageBase + n.
#pragma once

#include <cstdint>

enum NoticeCode : std::int32_t {
  kNoticeNone = 0,             // ignored by the dialog
  kNoticeStarted = 1,          // fresh start, nothing done yet: the dialog starts the check
  kNoticeChecking = 2,
  kNoticeUnused3 = 3,          // never sent; the dialog does not react
  kNoticeCheckDone = 4,
  kNoticeListReady = 5,        // the update list is built; downloading starts
  kNoticeFileDownloaded = 6,   // one archive downloaded or failed: the CDataFile row, the bytes (0: failed)
  kNoticeReadyToInstall = 7,   // every archive is here (also after a saved status was loaded)
  kNoticeInstalling = 8,
  kNoticeUnused9 = 9,          // never sent; the dialog does not react
  kNoticeFileExtracted = 10,   // one file extracted: its full path (const char*), 1
  kNoticeProgressText = 11,    // a progress text (const char*); the state is not changed
  kNoticeInstalled = 12,
  kNoticeFailed = 13,          // check, update list or download failed
  kNoticeRecovering = 14,      // the installation failed; the backups go back
  kNoticeRecovered = 15,
  // Progress inside the download of one archive, about twice a second while bytes
  // arrive: a DownloadProgress (valid during the call). The state is not changed.
  kNoticeDownloadProgress = 16,
};
inline constexpr std::int32_t kLastNoticeCode = kNoticeDownloadProgress;

struct DownloadProgress {
  int fileNumber = 0;                // 1 for the list's first archive
  int fileCount = 0;
  std::uint64_t fileBytes = 0;       // of this archive on disk so far
  std::uint64_t fileLength = 0;      // its whole length; 0 while unknown
  std::uint64_t bytesPerSecond = 0;  // over the last seconds; 0 while unknown
  std::int64_t secondsLeft = -1;     // for the rest of the download; -1 while unknown
};

// Window messages of the dialog: the notices, and the request to show the dialog again
// (first value kShowDialogFirstValue, second kShowDialogSecondValue: a left button
// released over the dialog's icon).
inline constexpr std::uint32_t kNoticeMessageBase = 1224;
inline constexpr std::uint32_t kShowDialogMessage = 1324;
inline constexpr std::uintptr_t kShowDialogFirstValue = 128;
inline constexpr std::intptr_t kShowDialogSecondValue = 514;
