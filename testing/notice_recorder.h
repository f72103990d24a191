// Test-only: an IUpdateNotify that records every notice (with the row name of a notice
// 6) and lets the test thread wait for a notice to arrive. Any thread may notify.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "update/engine/data_file.h"
#include "update/engine/update_notify.h"

namespace testing_support {

struct RecordedNotice {
  int code = 0;
  std::string row;       // notice 6: the row's name; 10 and 11: the text
  std::intptr_t secondValue = 0;
};

class NoticeRecorder : public IUpdateNotify {
 public:
  int Notify(const UpdateNotice& notice) override {
    std::lock_guard lock(m_mutex);
    // Progress inside a download comes as often as time passes: kept apart.
    if (notice.code == kNoticeDownloadProgress) {
      if (notice.firstValue) m_progress.push_back(*reinterpret_cast<const DownloadProgress*>(notice.firstValue));
      return 0;
    }
    RecordedNotice recorded{notice.code, {}, notice.secondValue};
    if (notice.code == kNoticeFileDownloaded && notice.firstValue)
      recorded.row = reinterpret_cast<const CDataFile*>(notice.firstValue)->Name();
    if ((notice.code == kNoticeFileExtracted || notice.code == kNoticeProgressText) && notice.firstValue)
      recorded.row = reinterpret_cast<const char*>(notice.firstValue);
    m_notices.push_back(recorded);
    m_arrived.notify_all();
    return 0;
  }

  void Clear() {
    std::lock_guard lock(m_mutex);
    m_notices.clear();
    m_progress.clear();
  }
  std::vector<DownloadProgress> Progress() const {
    std::lock_guard lock(m_mutex);
    return m_progress;
  }
  std::vector<RecordedNotice> Notices() const {
    std::lock_guard lock(m_mutex);
    return m_notices;
  }
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const RecordedNotice& notice : Notices()) codes.push_back(notice.code);
    return codes;
  }
  // True once `count` notices with this code have arrived.
  bool WaitFor(int code, std::size_t count = 1, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] {
      std::size_t seen = 0;
      for (const RecordedNotice& notice : m_notices) seen += notice.code == code;
      return seen >= count;
    });
  }

 private:
  mutable std::mutex m_mutex;  // guards m_notices: the worker notifies while the test reads
  std::condition_variable m_arrived;
  std::vector<RecordedNotice> m_notices;
  std::vector<DownloadProgress> m_progress;
};

}  // namespace testing_support
