// WorkerThread: the base of every worker of the library. Start runs Run on a new
// thread; Stop asks the thread to end (SignalStop) and joins it. A thread is never
// killed: after the stop wait (5000 ms) Stop logs and keeps waiting, which ends soon
// because every loop of the library wakes at least every 500 ms.
//
// Start and Stop may be called from any thread, concurrently and repeatedly: they are
// serialised, Start on a running worker starts nothing, Stop on a stopped one stops
// nothing, and Start after Stop runs the worker again (each worker clears its stop
// flag in OnBeforeStart). Run runs on the worker's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/event.h"

namespace tessel {

class WorkerThread {
 public:
  virtual ~WorkerThread();  // subclasses Stop in their own destructor first
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // False when a thread is already held (also when called on the worker's own thread).
  bool Start();
  // False (and nothing done) when called on the worker's own thread; true otherwise,
  // also when nothing was running.
  bool Stop();
  bool Running() const { return m_held.load(); }
  std::uint32_t ThreadId() const { return m_threadId.load(); }

 protected:
  WorkerThread() = default;
  virtual int Run() = 0;
  virtual void OnBeforeStart() {}  // on the starting thread, before the thread exists
  virtual void OnAfterStart() {}
  virtual void SignalStop() = 0;  // make Run return soon
  virtual void OnExit() {}

  std::uint32_t m_stopWaitMs = 5000;

 private:
  bool OnOwnThread() const;

  // Serialises Start and Stop (held while Stop joins, so a concurrent Start waits and
  // then starts afresh); guards m_thread.
  std::mutex m_lifecycle;
  std::thread m_thread;
  std::atomic<bool> m_held{false};  // whether m_thread holds a thread; read without the lock
  // The worker's thread number: published by the worker as it starts, cleared by Stop
  // after the join, and compared to recognise a call on the worker's own thread.
  std::atomic<std::uint32_t> m_threadId{0};
  platform::Event m_ended{platform::Event::Kind::ManualReset};  // set as Run returns
};

}  // namespace tessel
