// The worker thread and its hidden window "ZENTUUpdateWnd": the dialog's requests are
// posted to the window and run on this thread, one at a time in posting order, until
// the quit message. The thread knows its work only through IWorkerHandler.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/message_window.h"

inline constexpr const char* kWorkerWindowClass = "ZENTUUpdateWnd";

// What the worker thread serves. Every call comes on the worker thread.
class IWorkerHandler {
 public:
  virtual ~IWorkerHandler() = default;
  // Once, after the attempt to make the window: the window, or null when it could not
  // be made. The handler signals whoever waits for the start here.
  virtual void OnWorkerWindowCreated(platform::MessageWindow* window) = 0;
  // A message of the window; nothing lets the default procedure answer.
  virtual std::optional<std::intptr_t> OnWorkerMessage(const platform::WindowMessage& message) = 0;
  // The loop has ended; the window goes right after this call.
  virtual void OnWorkerWindowDestroyed() = 0;
};

// The worker thread's body: makes the hidden window, tells the handler (also when that
// failed), and runs the window's loop until the quit message.
// 0 after a normal end, 1 without a handler or a window.
int WorkerWindowThread(IWorkerHandler* handler, const char* className = kWorkerWindowClass);
