#include "tessel/worker_thread.h"

#include <chrono>

#include "platform/process.h"
#include "tessel/proto_log.h"

namespace tessel {

WorkerThread::~WorkerThread() = default;

bool WorkerThread::OnOwnThread() const {
  const std::uint32_t worker = m_threadId.load();
  return worker != 0 && worker == platform::CurrentThreadId();
}

bool WorkerThread::Start() {
  // The worker itself is running, by definition; and Stop may hold the lock while
  // it waits for this very thread.
  if (OnOwnThread()) return false;
  std::lock_guard lock(m_lifecycle);
  if (m_thread.joinable()) return false;
  OnBeforeStart();
  m_ended.Reset();
  platform::Event started(platform::Event::Kind::ManualReset);
  try {
    m_thread = std::thread([this, &started] {
      m_threadId = platform::CurrentThreadId();
      started.Set();
      Run();
      OnExit();
      m_ended.Set();
    });
  } catch (const std::system_error&) {
    return false;
  }
  started.Wait();  // the identifier is known before Start returns
  m_held = true;
  OnAfterStart();
  return true;
}

bool WorkerThread::Stop() {
  if (OnOwnThread()) return false;
  std::lock_guard lock(m_lifecycle);
  if (m_thread.joinable()) {
    SignalStop();
    if (!m_ended.WaitFor(std::chrono::milliseconds(m_stopWaitMs))) {
      TESSEL_LOG("tessel", "[PROTO]worker thread %u did not stop within %u ms; waiting for it.", m_threadId.load(),
                 m_stopWaitMs);
    }
    m_thread.join();
    m_threadId = 0;
    m_held = false;
  }
  OnExit();
  return true;
}

}  // namespace tessel
