/*
 * Owns the worker window for as long as its loop runs. The handler only borrows the pointer, which
 * is invalid once the function returns, and gets no destroyed call when the window could not be
 * made.
 */
#include "update/engine/worker_window.h"

int WorkerWindowThread(IWorkerHandler* handler, const char* className) {
  if (!handler) return 1;
  auto window = platform::MessageWindow::Create(
      className, [handler](const platform::WindowMessage& message) { return handler->OnWorkerMessage(message); });
  handler->OnWorkerWindowCreated(window.get());
  if (!window) return 1;
  window->RunLoop();
  handler->OnWorkerWindowDestroyed();
  return 0;
}
