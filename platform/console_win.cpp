// Windows backend of the console: the console modes, and key events from the input
// buffer.
#include <windows.h>

#include "platform/console.h"

namespace platform {
namespace {

// Tells whether the standard handles are consoles and how wide the window is, and reads single
// keys from the input buffer. Open saves the console mode and turns off line input and echo,
// ReadKey waits for key events, and the destructor restores the saved mode.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool StandardInputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

int StandardOutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  // Both edges are inclusive: columns 0 to 119 make 120.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

struct ConsoleKeys::Impl {
  HANDLE input = nullptr;
  DWORD previous = 0;
};

ConsoleKeys::ConsoleKeys(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

ConsoleKeys::~ConsoleKeys() { SetConsoleMode(m_impl->input, m_impl->previous); }

std::unique_ptr<ConsoleKeys> ConsoleKeys::Open() {
  auto impl = std::make_unique<Impl>();
  impl->input = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(impl->input, &impl->previous)) return nullptr;
  SetConsoleMode(impl->input, impl->previous & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  return std::unique_ptr<ConsoleKeys>(new ConsoleKeys(std::move(impl)));
}

std::optional<char> ConsoleKeys::ReadKey(std::chrono::milliseconds timeout) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    // Computed anew each round, since events that are no characters also end the wait; a full
    // time-out each time could stretch it without end.
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    if (WaitForSingleObject(m_impl->input, left) != WAIT_OBJECT_0) return std::nullopt;
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!ReadConsoleInputW(m_impl->input, &record, 1, &read) || read == 0) return std::nullopt;
    // Releases, mouse and window events are skipped, and so are keys without a character, such as
    // Shift alone.
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown && record.Event.KeyEvent.uChar.UnicodeChar)
      return static_cast<char>(record.Event.KeyEvent.uChar.UnicodeChar);
  }
}

}  // namespace platform
