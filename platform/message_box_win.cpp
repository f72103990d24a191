// Windows backend of message boxes: MessageBoxW.
#include <windows.h>

#include "platform/message_box.h"
#include "platform/win_text.h"

namespace platform {
namespace {

class WindowsMessageBox : public IMessageBox {
 public:
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override {
    // No caption: the system's default one.
    const std::wstring wideCaption = Wide(caption);
    return MessageBoxW(nullptr, Wide(text).c_str(), caption.empty() ? nullptr : wideCaption.c_str(), style);
  }
};

}  // namespace

IMessageBox& SystemMessageBox() {
  static WindowsMessageBox box;
  return box;
}

}  // namespace platform
