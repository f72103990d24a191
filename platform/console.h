// The console the program was started from: whether its input and output are a
// terminal, and single key presses without waiting for a line.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

namespace platform {

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
// The width of the terminal on standard output in character cells; 0 when unknown.
int StandardOutputColumns();

// Keys from the terminal as they are pressed, without echo, while the object lives.
// One thread reads.
class ConsoleKeys {
 public:
  // Null when standard input is no terminal.
  static std::unique_ptr<ConsoleKeys> Open();
  ~ConsoleKeys();  // the terminal's previous mode comes back
  ConsoleKeys(const ConsoleKeys&) = delete;
  ConsoleKeys& operator=(const ConsoleKeys&) = delete;

  // The next key's character (13 for Enter), or nothing within the time-out.
  std::optional<char> ReadKey(std::chrono::milliseconds timeout);

  struct Impl;

 private:
  explicit ConsoleKeys(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
