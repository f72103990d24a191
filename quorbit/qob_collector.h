// CQobCollector: the statistics library's process-wide state. It holds the user text
// and the queue of events waiting to be sent, and runs the sender thread that sends
// them one by one through its reporter.
//
// Threads: the client's threads queue events and set the user text; the sender thread
// takes events from the front. The queue and the user text are touched only under the
// queue lock; a manual-reset event wakes the sender.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "platform/event.h"
#include "platform/library_thread.h"
#include "quorbit/qob_event.h"
#include "quorbit/qob_reporter.h"

class CQobCollector {
 public:
  // The sender looks at its stop request at least this often.
  static constexpr std::chrono::milliseconds kWakeInterval{500};
  // The sender thread's name, as debuggers show it.
  static constexpr const char* kSenderThreadName = "quorbit-sender";

  // The process's collector, created by the first call. Creation reads the settings
  // and starts the sender; a first call from SetUserInfo passes its user text, which
  // is in place before the sender sees any event. Concurrent first calls create one.
  static CQobCollector& Instance(const std::string* initialUserText = nullptr);
  // Stops and destroys the process's collector: when the library is unloaded or the
  // process ends. At the end of a Windows process every other thread is already
  // gone; the collector is then left as it is.
  static void ReleaseInstance();

  // Creates the queue, starts the sender thread and queues the reports that failed
  // before (from the failed-report file). The sender also wakes every wakeInterval to
  // see a stop request.
  CQobCollector(QobConfig config, std::unique_ptr<IQobReporter> reporter, std::string initialUserText = {},
                std::chrono::milliseconds wakeInterval = kWakeInterval);
  // Stops the sender after the event it is sending; events still queued are handed
  // to the reporter to be kept for the next start.
  ~CQobCollector();
  CQobCollector(const CQobCollector&) = delete;
  CQobCollector& operator=(const CQobCollector&) = delete;

  // Queues an event of type 1 or 6 with a non-empty action, stamped now; anything else
  // is dropped. There is no size limit.
  void Queue(int type, const std::string& action);
  void SetUserText(const std::string& userText);
  std::string UserText() const;

 private:
  // Reads the failed-report file without sharing, cuts it to length 0 and queues its
  // reports again with their first timestamps.
  void RequeueFailed();
  void Append(QobEvent event);
  void SendLoop();
  void KeepQueuedForNextStart();

  const QobConfig m_config;
  const std::unique_ptr<IQobReporter> m_reporter;  // used by the sender thread only
  const std::chrono::milliseconds m_wakeInterval;

  // Guards m_queue and m_userText: producers are the client's threads, the consumer is
  // the sender thread.
  mutable std::mutex m_lock;
  std::list<QobEvent> m_queue;  // oldest first
  std::string m_userText;

  // Set when events were queued (and to stop); the sender resets it before it reads
  // the queue, so an event queued during a pass is never left waiting.
  platform::Event m_wake{platform::Event::Kind::ManualReset};
  std::atomic<bool> m_stop{false};  // set by the destructor, read by the sender
  std::unique_ptr<platform::LibraryThread> m_sender;
};
