// Linux backend of the hidden message window: a queue owned by one thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/message_window.h"

namespace platform {

struct MessageWindow::Impl {
  Procedure procedure;
  std::mutex mutex;  // guards queue and quit between the posting threads and the owner
  std::condition_variable posted;
  std::deque<WindowMessage> queue;
  bool quit = false;
};

MessageWindow::MessageWindow(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
MessageWindow::~MessageWindow() = default;

std::unique_ptr<MessageWindow> MessageWindow::Create(const std::string& className, Procedure procedure) {
  // As RegisterClass, a class needs a name.
  if (className.empty() || !procedure) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->procedure = std::move(procedure);
  return std::unique_ptr<MessageWindow>(new MessageWindow(std::move(impl)));
}

bool MessageWindow::Post(const WindowMessage& message) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->queue.push_back(message);
  m_impl->posted.notify_one();
  return true;
}

void MessageWindow::PostQuit() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->quit = true;
  m_impl->posted.notify_one();
}

void MessageWindow::RunLoop() {
  for (;;) {
    WindowMessage message;
    {
      std::unique_lock lock(m_impl->mutex);
      // Wakes at least twice a second even when nothing is posted.
      while (m_impl->queue.empty() && !m_impl->quit) m_impl->posted.wait_for(lock, std::chrono::milliseconds(500));
      if (m_impl->queue.empty()) return;
      message = m_impl->queue.front();
      m_impl->queue.pop_front();
    }
    m_impl->procedure(message);
  }
}

}  // namespace platform
