/*
 * Carries events from the client's threads to the sender thread. Queue stamps an event, appends it
 * and sets m_wake; SendLoop then passes the events present at that moment to the reporter one at a
 * time. At destruction the loop ends, KeepQueuedForNextStart hands over what is left, and
 * RequeueFailed of a later collector reads it back.
 */
#include "quorbit/qob_collector.h"

#include "platform/clock.h"
#include "quorbit/failed_reports.h"
#include "quorbit/report_files.h"

namespace {

// Without a user only the general kind goes out; others are dropped.
bool GoesOut(const QobEvent& event, const std::string& userText) {
  // Asked before sending and before keeping, so a dropped event leaves no line in either report
  // file.
  return !userText.empty() || event.type == kQobGeneralEvent;
}

}  // namespace

CQobCollector::CQobCollector(QobConfig config, std::unique_ptr<IQobReporter> reporter, std::string initialUserText,
                             std::chrono::milliseconds wakeInterval)
    : m_config(std::move(config)),
      m_reporter(std::move(reporter)),
      m_wakeInterval(wakeInterval),
      m_userText(std::move(initialUserText)) {
  // Started in the body, when the members that SendLoop uses are already constructed.
  m_sender = std::make_unique<platform::LibraryThread>(kSenderThreadName, [this] { SendLoop(); });
  RequeueFailed();
}

CQobCollector::~CQobCollector() {
  // Set before the wake, so that the woken sender sees it; the join must end before the members
  // go.
  m_stop = true;
  m_wake.Set();
  m_sender->Join();
}

void CQobCollector::Queue(int type, const std::string& action) {
  if (action.empty() || (type != kQobGeneralEvent && type != kQobProtectionReport)) return;
  Append(QobEvent{type, action, QobTimestamp(platform::NowSeconds())});
  m_wake.Set();
}

void CQobCollector::Append(QobEvent event) {
  std::lock_guard lock(m_lock);
  m_queue.push_back(std::move(event));
}

void CQobCollector::SetUserText(const std::string& userText) {
  std::lock_guard lock(m_lock);
  m_userText = userText;
}

std::string CQobCollector::UserText() const {
  std::lock_guard lock(m_lock);
  return m_userText;
}

void CQobCollector::RequeueFailed() {
  // The file is let go before the reports are queued: the sender writes its failures
  // there and must not find it held.
  for (QobEvent& event : ParseFailedReports(TakeReportFile(m_config.failedFilePath))) Append(std::move(event));
  m_wake.Set();
}

void CQobCollector::SendLoop() {
  m_reporter->Start();
  while (!m_stop) {
    m_wake.WaitFor(m_wakeInterval);
    if (m_stop) break;
    m_wake.Reset();
    std::size_t count = 0;
    {
      std::lock_guard lock(m_lock);
      count = m_queue.size();
    }
    for (std::size_t i = 0; i < count && !m_stop; ++i) {
      QobEvent event;
      std::string userText;
      {
        std::lock_guard lock(m_lock);
        // Copied and left in the queue while it is sent without the lock, so a slow server does
        // not block Queue.
        event = m_queue.front();
        userText = m_userText;
      }
      if (GoesOut(event, userText)) m_reporter->SendReport(event, userText);
      std::lock_guard lock(m_lock);
      // Still the same event, as other threads only append. Removing it before m_stop is checked
      // again keeps a sent event from also being kept.
      m_queue.pop_front();
    }
  }
  KeepQueuedForNextStart();
  m_reporter->Finish();
}

void CQobCollector::KeepQueuedForNextStart() {
  std::list<QobEvent> left;
  std::string userText;
  {
    std::lock_guard lock(m_lock);
    left.swap(m_queue);
    userText = m_userText;
  }
  for (const QobEvent& event : left)
    if (GoesOut(event, userText)) m_reporter->KeepForNextStart(event, userText);
}
