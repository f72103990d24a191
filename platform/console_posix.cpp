// Linux backend of the console: isatty, and termios without canonical mode and echo.
#include <poll.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.h"

namespace platform {

// Tells whether the standard streams are terminals and how wide the output is, and reads single
// keys by switching the terminal out of line mode. Open saves the old mode in Impl and the
// destructor restores it, so ReadKey works between the two.
bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int StandardOutputColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

struct ConsoleKeys::Impl {
  termios previous{};
};

ConsoleKeys::ConsoleKeys(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

ConsoleKeys::~ConsoleKeys() { ::tcsetattr(STDIN_FILENO, TCSANOW, &m_impl->previous); }

std::unique_ptr<ConsoleKeys> ConsoleKeys::Open() {
  if (!StandardInputIsTerminal()) return nullptr;
  auto impl = std::make_unique<Impl>();
  if (::tcgetattr(STDIN_FILENO, &impl->previous) != 0) return nullptr;
  termios raw = impl->previous;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // One byte is enough for read to return; the waiting is left to poll.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return nullptr;
  return std::unique_ptr<ConsoleKeys>(new ConsoleKeys(std::move(impl)));
}

std::optional<char> ConsoleKeys::ReadKey(std::chrono::milliseconds timeout) {
  pollfd entry{STDIN_FILENO, POLLIN, 0};
  // Time-out and error, such as an interrupting signal, both mean no key.
  if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char c = 0;
  if (::read(STDIN_FILENO, &c, 1) != 1) return std::nullopt;
  // The terminal turns Enter into a line feed on input; callers expect 13.
  return c == '\n' ? '\r' : c;
}

}  // namespace platform
