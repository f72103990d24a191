// A hidden window that one thread owns: any thread posts messages to it; the owning
// thread runs its message loop and hands every message to the window's procedure, one
// at a time in posting order, until the quit message arrives.
// Windows: a real, never shown popup window of a registered class, with the system's
// message loop; the quit message goes to the owning thread. Linux: a queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/window_message.h"

namespace platform {

class MessageWindow {
 public:
  // The window procedure: a result, or nothing to let the system's default procedure
  // answer (Linux: the message is ignored).
  using Procedure = std::function<std::optional<std::intptr_t>(const WindowMessage&)>;

  // On the owning thread. Registers the class (once per process) and makes the window;
  // null when either failed.
  static std::unique_ptr<MessageWindow> Create(const std::string& className, Procedure procedure);
  // On the owning thread: destroys the window.
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Any thread: queues the message and does not wait. False when it was not queued.
  bool Post(const WindowMessage& message);
  // Any thread: the owning thread's loop ends after the messages posted before it.
  void PostQuit();
  // On the owning thread: get, translate, dispatch until the quit message.
  void RunLoop();

  struct Impl;

 private:
  explicit MessageWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
