// A worker thread that runs code of a shared library, made so that unloading the
// library never has to wait for it.
//
// Windows runs a library's clean-up under the loader lock, and the OS's own services
// (WinINet among them) and a thread's end take that lock too: a clean-up that waits
// for such a thread never returns. So the thread holds a reference on the library
// that contains its code, taken by its starter, and lets go of it as its last act
// with FreeLibraryAndExitThread: while it runs, the client's FreeLibrary returns at
// once and the library stays; when the thread lets go of the last reference, the
// library's clean-up runs on that very thread, which then ends inside the OS without
// returning into unloaded code. Linux (dlclose and exit() run the clean-up with every
// thread alive, and a thread may end meanwhile): a joined std::thread.
//
// Start, Join and Abandon are called by the owner's threads; the body runs on the new one.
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
  // Waits until the body has returned; from then on the thread runs no code of the
  // library but the call that releases it. Returns at once on the thread itself, where
  // the library's clean-up runs when its release was the last (Windows).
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
// exit() runs clean-up with every thread alive.
bool ProcessIsEnding();

}  // namespace platform
