// Windows backend of the hidden message window: a popup window of a registered class,
// never shown, owned by the creating thread; its loop is the system's message loop.
#include <windows.h>

#include "platform/message_window.h"
#include "platform/win_text.h"

namespace platform {

// Shared by the window procedure, which reaches it through the window's user data, and the
// MessageWindow that owns it. Its address must stay fixed while the window exists, hence the heap
// allocation in Create.
struct MessageWindow::Impl {
  Procedure procedure;
  HWND window = nullptr;
  DWORD ownerThread = 0;
};

namespace {

LRESULT CALLBACK HiddenWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // The pointer Create gave to CreateWindowExW arrives here. Messages sent before this one find
    // no user data and get the default answer.
    auto* impl = static_cast<MessageWindow::Impl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    impl->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
    // The handle is dead after this message. Clearing it keeps the destructor from destroying the
    // window twice and makes Post return false.
    if (auto* impl = reinterpret_cast<MessageWindow::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA))) impl->window = nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return result;
  }
  auto* impl = reinterpret_cast<MessageWindow::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (impl && impl->procedure) {
    // An empty optional falls through to the default procedure; a result of 0 is still an answer
    // and is returned.
    if (const auto result = impl->procedure(WindowMessage{message, static_cast<std::uintptr_t>(wParam),
                                                          static_cast<std::intptr_t>(lParam)}))
      return static_cast<LRESULT>(*result);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterHiddenClass(const std::wstring& name) {
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = HiddenWindowProcedure;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = name.c_str();
  // A class that this process registered before is the same class.
  return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

MessageWindow::MessageWindow(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

MessageWindow::~MessageWindow() {
  // DestroyWindow works only on the thread that created the window. It sends WM_NCDESTROY before
  // returning, and the handler still uses the Impl, which is freed only after this body.
  if (m_impl->window) DestroyWindow(m_impl->window);
}

std::unique_ptr<MessageWindow> MessageWindow::Create(const std::string& className, Procedure procedure) {
  const std::wstring name = Wide(className);
  if (name.empty() || !procedure || !RegisterHiddenClass(name)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->procedure = std::move(procedure);
  impl->ownerThread = GetCurrentThreadId();
  // Messages such as WM_CREATE reach the procedure during this call, before Create has returned,
  // so the procedure must already be set.
  if (!CreateWindowExW(0, name.c_str(), L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, impl.get()))
    return nullptr;
  return std::unique_ptr<MessageWindow>(new MessageWindow(std::move(impl)));
}

bool MessageWindow::Post(const WindowMessage& message) {
  return m_impl->window && PostMessageW(m_impl->window, message.message, static_cast<WPARAM>(message.firstValue),
                                        static_cast<LPARAM>(message.secondValue)) != 0;
}

// WM_QUIT goes to the thread's queue and belongs to no window, so it ends whichever message loop
// that thread is running.
void MessageWindow::PostQuit() { PostThreadMessageW(m_impl->ownerThread, WM_QUIT, 0, 0); }

void MessageWindow::RunLoop() {
  MSG msg;
  // The null window filter is needed to receive the thread's WM_QUIT. GetMessageW returns 0 for it
  // and -1 on an error, and either ends the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace platform
