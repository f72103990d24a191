// The channel from the engine to the user interface: the engine calls Notify on its
// worker thread and waits until the interface has handled the notice, as a sent window
// message does. Pointers inside a notice stay valid only during the call: notice 6
// carries the CDataFile row as its first value, notices 10 and 11 a const char* to
// UTF-8 text (the extracted file's full path; a progress text).
#pragma once

#include <cstdint>

struct UpdateNotice {
  std::int32_t code = 0;          // notification code, the engine state number
  std::uintptr_t firstValue = 0;  // code-specific (WPARAM)
  std::intptr_t secondValue = 0;  // code-specific (LPARAM)
};

class IUpdateNotify {
 public:
  virtual ~IUpdateNotify() = default;
  virtual int Notify(const UpdateNotice& notice) = 0;
};

// Request messages posted to the worker's hidden window (both parameters 0).
inline constexpr std::uint32_t kRequestCheck = 1025;
inline constexpr std::uint32_t kRequestDownload = 1026;
inline constexpr std::uint32_t kRequestInstall = 1027;
// A notice with code n reaches the dialog as message kNoticeMessageBase + n.
inline constexpr std::uint32_t kNoticeMessageBase = 1224;
// Shows and restores the dialog when its first value is kShowDialogFirstValue and its
// second kShowDialogSecondValue (a left button released over the dialog's icon).
inline constexpr std::uint32_t kShowDialogMessage = 1324;
inline constexpr std::uintptr_t kShowDialogFirstValue = 128;
inline constexpr std::intptr_t kShowDialogSecondValue = 514;

// Progress inside the download of one archive: notice kNoticeDownloadProgress, about
// twice a second while bytes arrive, its first value a pointer to this (valid during
// the call). The engine's state is not changed.
inline constexpr std::int32_t kNoticeDownloadProgress = 16;
struct DownloadProgress {
  int fileNumber = 0;              // 1 for the list's first archive
  int fileCount = 0;
  std::uint64_t fileBytes = 0;     // of this archive on disk so far
  std::uint64_t fileLength = 0;    // its whole length; 0 while unknown
  std::uint64_t bytesPerSecond = 0;  // over the last seconds; 0 while unknown
  std::int64_t secondsLeft = -1;     // for the rest of the download; -1 while unknown
};
