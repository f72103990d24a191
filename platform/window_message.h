// Window messages between processes, by window number: the updater posts to the
// client's window, whose number it received on its command line.
// Linux stand-in: one Unix datagram socket per window number under the state root;
// a WindowMessageReceiver plays the window (the client, or a test).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct WindowMessage {
  std::uint32_t message = 0;
  std::uintptr_t firstValue = 0;
  std::intptr_t secondValue = 0;
};

// PostMessage: queues the message for the window and does not wait. False when there
// is no such window.
bool PostWindowMessage(std::int64_t window, const WindowMessage& message);

// A window of this process that receives posted messages: what a client window is to
// the updater. Created, read and destroyed on one thread.
class WindowMessageReceiver {
 public:
  // Null when no window can be made.
  static std::unique_ptr<WindowMessageReceiver> Create();
  ~WindowMessageReceiver();
  WindowMessageReceiver(const WindowMessageReceiver&) = delete;
  WindowMessageReceiver& operator=(const WindowMessageReceiver&) = delete;

  // The number to pass to the poster.
  std::int64_t Window() const;
  std::optional<WindowMessage> Receive(std::chrono::milliseconds timeout);

  struct Impl;

 private:
  explicit WindowMessageReceiver(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
