// Windows backend of the clipboard: CF_UNICODETEXT.
#include <windows.h>

#include <cstring>

#include "platform/clipboard.h"
#include "platform/win_text.h"

namespace platform {

std::string GetClipboardText() {
  if (!OpenClipboard(nullptr)) return {};
  std::string text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      // Copied while the lock is held, since the memory belongs to the clipboard and may change
      // once it is closed.
      text = Narrow(wide, wcslen(wide));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

bool SetClipboardText(const std::string& text) {
  const std::wstring wide = Wide(text);
  // SetClipboardData requires movable global memory; the extra character is the terminator that
  // CF_UNICODETEXT readers rely on.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
  if (!memory) return false;
  auto* target = static_cast<wchar_t*>(GlobalLock(memory));
  std::memcpy(target, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  if (!OpenClipboard(nullptr)) {
    GlobalFree(memory);
    return false;
  }
  EmptyClipboard();
  const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  // A successful SetClipboardData hands the memory to the system, so it is freed here only on
  // failure.
  if (!set) GlobalFree(memory);
  return set;
}

}  // namespace platform
