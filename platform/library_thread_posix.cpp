// Linux backend of the library thread: std::thread. Unloading (dlclose) and exit() run a
// library's clean-up with every thread alive, and a thread may end while they do.
#include "platform/library_thread.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace platform {

struct LibraryThread::State {
  std::thread thread;
};

LibraryThread::LibraryThread(const std::string& name, std::function<void()> body) : m_state(std::make_unique<State>()) {
  try {
    m_state->thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return;  // not started: Started() says so
  }
  ::pthread_setname_np(m_state->thread.native_handle(), name.substr(0, 15).c_str());
}

LibraryThread::~LibraryThread() { Join(); }

bool LibraryThread::Started() const { return m_state && m_state->thread.joinable(); }

void LibraryThread::Join() {
  if (!m_state || !m_state->thread.joinable()) return;
  // On the thread itself the body has returned: nothing is left to wait for.
  if (m_state->thread.get_id() == std::this_thread::get_id()) {
    m_state->thread.detach();
  } else {
    m_state->thread.join();
  }
}

void LibraryThread::Abandon() {
  if (m_state && m_state->thread.joinable()) m_state->thread.detach();
}

bool ProcessIsEnding() { return false; }

}  // namespace platform
