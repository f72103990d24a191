#include "quorbit/qob_collector.h"

#include "platform/clock.h"
#include "quorbit/failed_reports.h"
#include "quorbit/protection_report.h"
#include "quorbit/report_files.h"

CQobCollector::CQobCollector(QobConfig config, std::unique_ptr<IQobReporter> reporter, std::string initialUserText)
    : m_config(std::move(config)), m_reporter(std::move(reporter)), m_userText(std::move(initialUserText)) {
  RequeueFailed();
}

CQobCollector::~CQobCollector() {
  std::unique_ptr<platform::LibraryThread> sender;
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
    sender = std::move(m_sender);
  }
  // The request under way breaks off (at once on Linux; on Windows no pass runs here
  // unless this is its own release), and its event is written as failed.
  m_reporter->Abandon();
  sender.reset();
  std::deque<Entry> left;
  std::string userText;
  {
    std::lock_guard lock(m_lock);
    left.swap(m_queue);
    userText = m_userText;
  }
  KeepForNextStart(std::move(left), userText);
}

void CQobCollector::Queue(int type, const std::string& action) {
  if (action.empty() || (type != kQobGeneralEvent && type != kQobProtectionReport)) return;
  QobEvent event{type, action, QobTimestamp(platform::NowSeconds())};
  std::size_t dropped = 0;
  std::unique_ptr<platform::LibraryThread> ended;
  {
    std::lock_guard lock(m_lock);
    dropped = AppendLocked(std::move(event));
    ended = StartPassLocked();
  }
  LogDropped(dropped);
}

void CQobCollector::ReportProtection(const CProfile& settings) {
  std::lock_guard report(m_reportLock);
  const ProtectionReport result = RunProtectionReport(settings);
  if (result.tested < result.configured)
    QobLog(m_config.logFilePath, "[info]" + std::to_string(result.configured) + " protection products configured: the first " +
                                     std::to_string(result.tested) + " were tested");
  if (result.changedStates) Queue(kQobProtectionReport, *result.changedStates);
}

void CQobCollector::SetUserText(const std::string& userText) {
  std::unique_ptr<platform::LibraryThread> ended;
  std::lock_guard lock(m_lock);
  m_userText = userText;
  ended = StartPassLocked();
}

std::string CQobCollector::UserText() const {
  std::lock_guard lock(m_lock);
  return m_userText;
}

std::size_t CQobCollector::AppendLocked(QobEvent event) {
  m_queue.push_back({m_nextNumber++, std::move(event)});
  std::size_t dropped = 0;
  while (m_queue.size() > kQobQueueLimit) {
    // The oldest goes, unless it is being sent: then the one after it.
    const auto oldest = m_queue.front().number == m_inFlight ? m_queue.begin() + 1 : m_queue.begin();
    m_queue.erase(oldest);
    ++dropped;
  }
  return dropped;
}

void CQobCollector::LogDropped(std::size_t count) {
  if (count == 0) return;
  QobLog(m_config.logFilePath, "[info]more than " + std::to_string(kQobQueueLimit) + " reports waiting: the " +
                                   std::to_string(count) + " oldest were dropped");
}

bool CQobCollector::FrontCanGoLocked() const {
  return !m_queue.empty() && (!m_userText.empty() || m_queue.front().event.type == kQobGeneralEvent);
}

std::unique_ptr<platform::LibraryThread> CQobCollector::StartPassLocked() {
  if (m_stop || m_passRunning || !FrontCanGoLocked()) return nullptr;
  m_passRunning = true;
  // The thread of a pass that ended is waited for by the caller, outside the lock: it
  // has at most the return from its body left to run.
  std::unique_ptr<platform::LibraryThread> ended = std::move(m_sender);
  m_sender = std::make_unique<platform::LibraryThread>(kSenderThreadName, [this] { SendPass(); });
  if (!m_sender->Started()) m_passRunning = false;  // the events wait for the next call
  return ended;
}

void CQobCollector::RequeueFailed() {
  std::size_t malformed = 0;
  std::uint64_t droppedBytes = 0;
  // The file is let go before the reports are queued: a pass writes its failures there
  // and must not find it held.
  const std::vector<FailedReport> reports =
      ParseFailedReports(TakeReportFile(m_config.failedFilePath, kQobFailedFileLimit, &droppedBytes), &malformed);
  if (droppedBytes > 0)
    QobLog(m_config.logFilePath, "[info]failed-report file over " + std::to_string(kQobFailedFileLimit) +
                                     " bytes: its oldest " + std::to_string(droppedBytes) + " bytes were dropped");
  if (malformed > 0)
    QobLog(m_config.logFilePath,
           "[info]failed-report file: " + std::to_string(malformed) + " lines that are no report were dropped");
  std::size_t dropped = 0;
  std::unique_ptr<platform::LibraryThread> ended;
  {
    std::lock_guard lock(m_lock);
    for (const FailedReport& report : reports) dropped += AppendLocked(report.event);
    ended = StartPassLocked();
  }
  LogDropped(dropped);
}

void CQobCollector::SendPass() {
  for (;;) {
    m_reporter->Start();
    const bool answered = SendWhatCanGo();
    m_reporter->Finish();
    std::deque<Entry> unanswered;
    std::string userText;
    {
      std::lock_guard lock(m_lock);
      if (!answered && !m_stop) {
        // The server did not answer: those behind would each wait as long. They are
        // kept for the next start (or the next pass, which a new event begins).
        while (FrontCanGoLocked()) {
          unanswered.push_back(std::move(m_queue.front()));
          m_queue.pop_front();
        }
        userText = m_userText;
      }
      if (unanswered.empty() && (m_stop || !FrontCanGoLocked())) {
        // The last act under the lock: a starter that sees this starts a new pass.
        m_passRunning = false;
        return;
      }
    }
    KeepForNextStart(std::move(unanswered), userText);
  }
}

bool CQobCollector::SendWhatCanGo() {
  std::unique_lock lock(m_lock);
  while (!m_stop && FrontCanGoLocked()) {
    // The event stays at the front while it is sent: a Windows process that ends
    // meanwhile still writes it down.
    const Entry entry = m_queue.front();
    const std::string userText = m_userText;
    m_inFlight = entry.number;
    lock.unlock();
    m_reporter->SendReport(entry.event, userText);
    const bool answered = m_reporter->Answered();
    lock.lock();
    m_inFlight = UINT64_MAX;
    if (!m_queue.empty() && m_queue.front().number == entry.number) m_queue.pop_front();
    if (!answered) return false;
  }
  return true;
}

void CQobCollector::KeepForNextStart(std::deque<Entry> entries, const std::string& userText) {
  for (const Entry& entry : entries) {
    const bool canGo = !userText.empty() || entry.event.type == kQobGeneralEvent;
    m_reporter->KeepForNextStart(entry.event, canGo ? userText : std::string());
  }
}

void CQobCollector::KeepQueuedAtProcessEnd() {
  std::deque<Entry> left;
  std::string userText;
  {
    // A thread ended while holding the lock may have left the queue half changed.
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    left = m_queue;
    userText = m_userText;
  }
  KeepForNextStart(std::move(left), userText);
}
