// A worker thread that belongs to a shared library and must be stopped and waited for
// while that library is being unloaded.
//
// Windows runs a library's clean-up under the loader lock, and a thread cannot end
// while another thread holds that lock: waiting for the thread object there never
// returns. So the thread reports instead that it has left the library's code for good,
// and ends inside the OS once the unloading is over. Linux: a joined std::thread.
//
// Start, Join and Abandon are called by the owner's thread; the body runs on the new one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class LibraryThread {
 public:
  // Starts the body on a new thread, named as debuggers and the OS's tools show it
  // (named before the constructor returns). Started() is false when the OS refused.
  LibraryThread(const std::string& name, std::function<void()> body);
  ~LibraryThread();  // joins, unless abandoned
  LibraryThread(const LibraryThread&) = delete;
  LibraryThread& operator=(const LibraryThread&) = delete;

  bool Started() const;
  // Waits until the body has returned and the thread runs no more code of the library.
  // Safe while the library is being unloaded.
  void Join();
  // Lets go of the thread without waiting: for the end of the process on Windows, when
  // the OS has already ended every other thread.
  void Abandon();

  struct State;

 private:
  std::unique_ptr<State> m_state;
};

// True while the OS tears the process down after its end was requested (Windows: every
// other thread has been ended and libraries are being detached; their clean-up must
// neither wait for those threads nor touch what they may have held). Linux: false, as
// exit() runs clean-up with every thread still alive.
bool ProcessIsEnding();

}  // namespace platform
