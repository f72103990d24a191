// Windows backend of the wizard driver: EnumWindows, the dialog's controls by number,
// BM_CLICK, SetCursorPos, and BitBlt from the screen.
#include <windows.h>

#include <thread>

#include "platform/text.h"
#include "testing/wizard_window.h"

namespace testing_support {
namespace {

// What one EnumWindows pass looks for and what it found, handed to Visit through its LPARAM. It
// lives on the caller's stack, which is enough because EnumWindows returns only after the last
// visit.
struct Search {
  DWORD processId;
  HWND found = nullptr;
  // A window to pass over; null passes over none.
  HWND except = nullptr;
};

// Called for each top-level window until it returns FALSE, so the first match is the one kept.
BOOL CALLBACK Visit(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // A longer class name is cut to 15 characters, which still cannot equal the six compared below.
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  // "#32770" is the system's class for dialogs, and message boxes have it too. That is why
  // AnswerBoxOf must name the wizard in except, or it could find the wizard itself.
  if (owner == search->processId && window != search->except && IsWindowVisible(window) &&
      std::wstring(className) == L"#32770") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// Polls, since the process may need a while to show its dialog; empty when the time runs out. The
// handle is kept as an integer, which spares the header windows.h.
std::optional<WizardWindow> WizardWindow::Find(std::uint32_t processId, std::chrono::milliseconds timeout) {
  std::optional<WizardWindow> found;
  WaitUntil(
      [&] {
        Search search{processId};
        EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
        if (search.found) found = WizardWindow(reinterpret_cast<std::intptr_t>(search.found));
        return found.has_value();
      },
      timeout);
  return found;
}

// Looks once, without waiting. True means that the click was posted, not that the box has closed
// yet.
bool WizardWindow::AnswerBoxOf(std::uint32_t processId) const {
  Search search{processId, nullptr, reinterpret_cast<HWND>(m_window)};
  EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  // As Enter does: the box's default button.
  const LRESULT answer = SendMessageW(search.found, DM_GETDEFID, 0, 0);
  // The answer holds DC_HASDEFID in its high word and the button's number in the low one:
  // 0x534B0006 gives 6, IDYES. A box that names no default gets IDOK.
  const int id = HIWORD(answer) == DC_HASDEFID ? LOWORD(answer) : IDOK;
  PostMessageW(GetDlgItem(search.found, id), BM_CLICK, 0, 0);
  return true;
}

// Number 0 stands for the dialog itself; a number the dialog lacks gives a null handle.
std::intptr_t WizardWindow::Item(int id) const {
  HWND window = reinterpret_cast<HWND>(m_window);
  return reinterpret_cast<std::intptr_t>(id == 0 ? window : GetDlgItem(window, id));
}

bool WizardWindow::Exists() const { return IsWindow(reinterpret_cast<HWND>(m_window)) != 0; }

// At most 1023 characters are returned, the buffer's last place being for the terminator. A failed
// read has length 0 and gives an empty string.
std::string WizardWindow::Text(int id) const {
  HWND control = reinterpret_cast<HWND>(Item(id));
  wchar_t buffer[1024] = {};
  const int length = GetWindowTextW(control, buffer, 1024);
  // wchar_t is 16 bits wide on Windows, so the buffer can be viewed as UTF-16 units.
  return platform::text::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length)));
}

// A control counts as visible only while its parent windows are visible too.
bool WizardWindow::IsVisible(int id) const { return IsWindowVisible(reinterpret_cast<HWND>(Item(id))) != 0; }
bool WizardWindow::IsEnabled(int id) const { return IsWindowEnabled(reinterpret_cast<HWND>(Item(id))) != 0; }

// The condition is checked before the clock, so it is tried at least once even with a timeout of
// 0. With 100 ms it is tried at about 0, 50 and 100 ms; a slow condition can overrun the limit, as
// it is not interrupted.
bool WizardWindow::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Posted, not sent: the call returns at once, even if the click opens a modal box that would keep
// a sender waiting until it closed. Callers have to wait for the effect themselves.
void WizardWindow::Click(int id) const {
  // Sent to the button, which answers it as a click: the dialog gets its command.
  PostMessageW(reinterpret_cast<HWND>(Item(id)), BM_CLICK, 0, 0);
}

PixelRect WizardWindow::ScreenRect(int id) const {
  RECT rect{};
  GetWindowRect(reinterpret_cast<HWND>(Item(id)), &rect);
  // A RECT's right and bottom edges lie just outside it, so the differences are the full size. If
  // the window is gone the rectangle stays all zero, and Capture returns nothing for it.
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

void WizardWindow::PointAt(int id) const {
  const PixelRect rect = ScreenRect(id);
  // Left 100 and width 75 give x = 100 + 37 = 137.
  SetCursorPos(rect.left + rect.width / 2, rect.top + rect.height / 2);
}

void WizardWindow::PointAway() const {
  const PixelRect rect = ScreenRect(0);
  // Below the dialog's bottom edge, at its horizontal middle.
  SetCursorPos(rect.left + rect.width / 2, rect.top + rect.height + 40);
}

// Copies the screen into a bitmap whose memory can be read directly, then repacks it. Whatever
// covers the window is captured with it; an empty rectangle or a failed bitmap gives an empty
// vector.
std::vector<std::uint8_t> WizardWindow::Capture(const PixelRect& rect) {
  std::vector<std::uint8_t> rgb;
  if (rect.width <= 0 || rect.height <= 0) return rgb;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = rect.width;
  info.bmiHeader.biHeight = -rect.height;  // top down
  info.bmiHeader.biPlanes = 1;
  // Four bytes per pixel keep each row a multiple of four bytes, so rows follow one another
  // without padding and the loop below can count straight through them.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, rect.width, rect.height, screen, rect.left, rect.top, SRCCOPY);
    // GDI may hold drawing calls back in a batch; the copy must be finished before the bits are
    // read.
    GdiFlush();
    const auto* pixels = static_cast<const std::uint8_t*>(bits);  // B, G, R, unused
    rgb.reserve(static_cast<std::size_t>(rect.width) * rect.height * 3);
    // Pixel 1 takes bytes 6, 5 and 4, in that order, and skips byte 7.
    for (int i = 0; i < rect.width * rect.height; ++i) {
      rgb.push_back(pixels[i * 4 + 2]);
      rgb.push_back(pixels[i * 4 + 1]);
      rgb.push_back(pixels[i * 4]);
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, previous);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return rgb;
}

}  // namespace testing_support
