/*
 * Passes messages from posting threads to one worker through a queue whose contents and quit flag
 * share a mutex. The worker publishes its queue to the engine, signals that it is ready, then
 * handles messages outside the lock, so a handler can post further ones.
 */
#include "update/ui/worker_window.h"

#include "platform/process.h"
#include "update/engine/update_engine.h"

bool CWorkerWindow::Post(const WorkerMessage& message) {
  std::lock_guard lock(m_mutex);
  if (m_quit) return false;
  m_queue.push_back(message);
  m_posted.notify_one();
  return true;
}

void CWorkerWindow::PostQuit() {
  std::lock_guard lock(m_mutex);
  m_quit = true;
  m_posted.notify_one();
}

bool CWorkerWindow::GetMessage(WorkerMessage& message) {
  std::unique_lock lock(m_mutex);
  m_posted.wait(lock, [this] { return !m_queue.empty() || m_quit; });
  // Quit counts only once the queue is empty, so messages accepted earlier are still delivered.
  if (m_queue.empty()) return false;
  message = m_queue.front();
  m_queue.pop_front();
  return true;
}

int WorkerWindowThread(CUpdateEngine* engine) {
  if (!engine) return 1;
  CWorkerWindow& window = engine->m_workerQueue;
  engine->m_workerThreadId = platform::CurrentThreadId();
  engine->m_workerWindow = &window;
  engine->m_startEvent.Set();  // publishes the two members above to the waiting main thread
  WorkerMessage message;
  while (window.GetMessage(message)) engine->OnWorkerMessage(message);
  engine->m_workerWindow = nullptr;
  return 0;
}
