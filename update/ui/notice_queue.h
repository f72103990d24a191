// CNoticeQueue: the hand-over of notices from the engine's worker thread to the main
// thread where no window system carries them (the console). The worker queues a
// notice and waits until the main thread has handled it, as a sent window message
// waits; a notice sent on the main thread itself is handled at once. After Close
// nothing is handed over and every waiting sender is released with 0.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "update/ui/update_dlg.h"

class CNoticeQueue : public INoticeHandOver {
 public:
  using Handler = std::function<int(const UpdateNotice&)>;
  // On the main thread, which becomes the thread that handles the notices.
  explicit CNoticeQueue(Handler handler);

  // Any thread: the handler's result, or 0 once closed.
  int HandOver(const UpdateNotice& notice) override;

  // Main thread: handles every queued notice, waiting up to `wait` for the first.
  // False when nothing was handled.
  bool HandlePending(std::chrono::milliseconds wait);
  bool HasPending() const;
  // Main thread: the dialog is gone.
  void Close();

 private:
  struct Pending {
    UpdateNotice notice;
    int result = 0;
    bool done = false;
  };

  Handler m_handler;
  const std::uint32_t m_mainThread;
  // Guards the queue, the entries' results and m_closed between the worker, which
  // waits in HandOver, and the main thread, which handles and closes.
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Pending*> m_queue;
  bool m_closed = false;
};
