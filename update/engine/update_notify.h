// The channel from the engine to the user interface: the engine calls Notify on its
// worker thread and waits until the interface has handled the notice, as a sent window
// message does. Pointers inside a notice stay valid only during the call: a
// kNoticeFileDownloaded carries the CDataFile row as its first value, a
// kNoticeFileExtracted and a kNoticeProgressText a const char* to UTF-8 text (the
// extracted file's full path; a progress text).
#pragma once

#include <cstdint>

#include "update/engine/notice_codes.h"
#include "update/engine/request_codes.h"

struct UpdateNotice {
  std::int32_t code = kNoticeNone;  // a NoticeCode, the engine state number
  std::uintptr_t firstValue = 0;  // code-specific (WPARAM)
  std::intptr_t secondValue = 0;  // code-specific (LPARAM)
};

class IUpdateNotify {
 public:
  virtual ~IUpdateNotify() = default;
  virtual int Notify(const UpdateNotice& notice) = 0;
};
