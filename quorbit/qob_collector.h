// CQobCollector: the statistics library's process-wide state. It holds the user text
// and the queue of events waiting to be sent, runs the protection report, and sends
// the queue through its reporter on sender passes: a thread that lives while there is
// something to send and ends when the queue is empty or waits for a user.
//
// Threads: the client's threads report, queue events and set the user text; one sender
// pass at a time takes events from the front. The queue, the user text and the pass's
// thread are touched only under the queue lock; the stored product states only under
// the report lock (taken before the queue lock, never after it).
//
// Stopping (the destructor: the library is unloaded or the process ends normally)
// breaks off the request under way and keeps every event not yet sent for the next
// start, in the failed-report file. At the end of a Windows process, where the sender
// was ended wherever it was, KeepQueuedAtProcessEnd does that without waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/profile.h"
#include "platform/library_thread.h"
#include "quorbit/qob_event.h"
#include "quorbit/qob_reporter.h"

class CQobCollector {
 public:
  // The sender thread's name, as debuggers show it.
  static constexpr const char* kSenderThreadName = "quorbit-sender";

  // The process's collector, created by the first call. Creation reads the settings
  // and queues the reports that failed before; a first call from SetUserInfo passes its
  // user text, which is in place before any event goes out. Concurrent first calls
  // create one.
  static CQobCollector& Instance(const std::string* initialUserText = nullptr);
  // Stops and destroys the process's collector: when the library is unloaded or the
  // process ends. At the end of a Windows process every other thread is already gone:
  // the queue is then only written down, and the collector left as it is.
  static void ReleaseInstance();

  // Queues the reports that failed before (from the failed-report file) and starts a
  // sender pass when one can go.
  CQobCollector(QobConfig config, std::unique_ptr<IQobReporter> reporter, std::string initialUserText = {});
  ~CQobCollector();
  CQobCollector(const CQobCollector&) = delete;
  CQobCollector& operator=(const CQobCollector&) = delete;

  // Queues an event of type 1 or 6 with a non-empty action, stamped now; anything else
  // is dropped. Over kQobQueueLimit the oldest waiting event goes, with a log line.
  void Queue(int type, const std::string& action);
  // The protection report over the configured products: their states are read,
  // compared and stored under the report lock, so that one change is queued once
  // however many threads report it at the same time.
  void ReportProtection(const CProfile& settings);
  // A non-empty user text lets the events that wait for one go.
  void SetUserText(const std::string& userText);
  std::string UserText() const;
  // Writes every queued event (the one being sent included) to the failed-report file
  // when the queue's lock is free; waits for nothing and frees nothing.
  void KeepQueuedAtProcessEnd();

 private:
  struct Entry {
    std::uint64_t number;  // in queueing order, so the sender knows its event again
    QobEvent event;
  };

  void RequeueFailed();
  // Under m_lock: appends an event and returns how many old ones it pushed out.
  std::size_t AppendLocked(QobEvent event);
  // Under m_lock: whether the front event can go now (a user, or the general kind).
  bool FrontCanGoLocked() const;
  // Under m_lock: starts a pass when the front can go and none runs; the thread object
  // of an ended pass comes back, to be let go of outside the lock.
  std::unique_ptr<platform::LibraryThread> StartPassLocked();
  void SendPass();
  // Sends the front events while they can go; false when the server did not answer.
  bool SendWhatCanGo();
  void KeepForNextStart(std::deque<Entry> entries, const std::string& userText);
  void LogDropped(std::size_t count);

  const QobConfig m_config;
  const std::unique_ptr<IQobReporter> m_reporter;  // one pass at a time; see qob_reporter.h

  // Guards reading, comparing and writing the stored product states.
  std::mutex m_reportLock;

  // Guards everything below: producers are the client's threads, the consumer is the
  // sender pass, and the destructor takes over at the end.
  mutable std::mutex m_lock;
  std::deque<Entry> m_queue;  // oldest first
  std::uint64_t m_nextNumber = 0;
  std::uint64_t m_inFlight = UINT64_MAX;  // the number of the event being sent
  std::string m_userText;
  bool m_passRunning = false;
  bool m_stop = false;
  std::unique_ptr<platform::LibraryThread> m_sender;  // the latest pass's thread
};
