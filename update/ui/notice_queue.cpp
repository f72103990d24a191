/*
 * Passes a notice to the handler on the main thread and its result back to the sender. A worker
 * queues a pointer to an entry on its own stack and waits; HandlePending fills in the result and
 * sets done, or Close sets done with the result still 0. The entry stays valid because its sender
 * cannot return before done is set.
 */
#include "update/ui/notice_queue.h"

#include "platform/process.h"

CNoticeQueue::CNoticeQueue(Handler handler)
    : m_handler(std::move(handler)), m_mainThread(platform::CurrentThreadId()) {}

int CNoticeQueue::HandOver(const UpdateNotice& notice) {
  // Queued here, the main thread would wait for itself forever.
  if (platform::CurrentThreadId() == m_mainThread) {
    {
      std::lock_guard lock(m_mutex);
      if (m_closed) return 0;
    }
    return m_handler(notice);
  }
  Pending pending{notice};
  std::unique_lock lock(m_mutex);
  if (m_closed) return 0;
  m_queue.push_back(&pending);
  m_changed.notify_all();
  // Woken at least twice a second, though only the main thread ends the wait.
  while (!pending.done) m_changed.wait_for(lock, std::chrono::milliseconds(500));
  return pending.result;
}

bool CNoticeQueue::HandlePending(std::chrono::milliseconds wait) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, wait, [this] { return !m_queue.empty() || m_closed; });
  bool handled = false;
  while (!m_queue.empty()) {
    Pending* pending = m_queue.front();
    m_queue.pop_front();
    // Unlocked because the handler may call Close, which takes the same mutex.
    lock.unlock();
    const int result = m_handler(pending->notice);  // may close the queue
    lock.lock();
    pending->result = result;
    pending->done = true;
    m_changed.notify_all();
    handled = true;
  }
  return handled;
}

bool CNoticeQueue::HasPending() const {
  std::lock_guard lock(m_mutex);
  return !m_queue.empty();
}

void CNoticeQueue::Close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  for (Pending* pending : m_queue) pending->done = true;
  m_queue.clear();
  m_changed.notify_all();
}
