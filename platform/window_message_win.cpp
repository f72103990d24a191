// Windows backend of window messages: PostMessageW to a window handle given as a
// number; a receiver is a message-only window of the creating thread.
#include <windows.h>

#include "platform/window_message.h"

namespace platform {
namespace {

const wchar_t kClassName[] = L"ZentuMessageReceiver";

// The static local registers the class once per process, even with several threads calling. A
// failed registration is kept as 0 as well, so later calls to Create return null without another
// attempt.
ATOM RegisterReceiverClass() {
  static const ATOM atom = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = kClassName;
    return RegisterClassW(&windowClass);
  }();
  return atom;
}

}  // namespace

struct WindowMessageReceiver::Impl {
  HWND window = nullptr;
  ~Impl() {
    // Windows lets only the thread that created a window destroy it, so the receiver must end on
    // the thread that called Create.
    if (window) DestroyWindow(window);
  }
};

bool PostWindowMessage(std::int64_t window, const WindowMessage& message) {
  // PostMessageW takes a null handle as the calling thread's own queue and could report success,
  // so 0 is refused first.
  if (window == 0) return false;
  return PostMessageW(reinterpret_cast<HWND>(static_cast<std::intptr_t>(window)), message.message,
                      static_cast<WPARAM>(message.firstValue), static_cast<LPARAM>(message.secondValue)) != 0;
}

WindowMessageReceiver::WindowMessageReceiver(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
WindowMessageReceiver::~WindowMessageReceiver() = default;

std::unique_ptr<WindowMessageReceiver> WindowMessageReceiver::Create() {
  if (!RegisterReceiverClass()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!impl->window) return nullptr;
  return std::unique_ptr<WindowMessageReceiver>(new WindowMessageReceiver(std::move(impl)));
}

std::int64_t WindowMessageReceiver::Window() const {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(m_impl->window));
}

std::optional<WindowMessage> WindowMessageReceiver::Receive(std::chrono::milliseconds timeout) {
  // The tick count wraps after about 49.7 days, so the time left is taken as a signed difference:
  // a deadline of 0x10 and a now of 0xFFFFFFF0 leave 32 ms.
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(timeout.count());
  for (;;) {
    MSG msg;
    // Looking before checking the deadline lets a timeout of 0 still fetch a waiting message.
    if (PeekMessageW(&msg, m_impl->window, 0, 0, PM_REMOVE)) {
      return WindowMessage{msg.message, static_cast<std::uintptr_t>(msg.wParam), static_cast<std::intptr_t>(msg.lParam)};
    }
    const DWORD now = GetTickCount();
    if (static_cast<LONG>(deadline - now) <= 0) return std::nullopt;
    // Wakes for any input of the thread, also for its other windows, so the loop looks again and
    // waits only for the remainder.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_ALLINPUT);
  }
}

}  // namespace platform
