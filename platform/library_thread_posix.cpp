// Linux backend of the library thread: std::thread. Unloading (dlclose) and exit() run a
// library's clean-up with every thread alive, and a thread may end while they do.
#include "platform/library_thread.h"

#include <thread>

namespace platform {

struct LibraryThread::State {
  std::thread thread;
};

LibraryThread::LibraryThread(std::function<void()> body) : m_state(std::make_unique<State>()) {
  try {
    m_state->thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    // Not started: Started() says so.
  }
}

LibraryThread::~LibraryThread() { Join(); }

bool LibraryThread::Started() const { return m_state && m_state->thread.joinable(); }

void LibraryThread::Join() {
  if (m_state && m_state->thread.joinable()) m_state->thread.join();
}

void LibraryThread::Abandon() {
  if (m_state && m_state->thread.joinable()) m_state->thread.detach();
}

bool ProcessIsEnding() { return false; }

}  // namespace platform
