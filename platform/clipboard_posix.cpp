// Linux backend of the clipboard: the UTF-8 file "clipboard.txt" under the state root,
// replaced atomically.
#include "platform/clipboard.h"

#include "platform/filesystem.h"
#include "platform/state_root.h"

namespace platform {

std::string GetClipboardText() {
  std::string text;
  if (!ReadWholeFile(StateRoot() + "/clipboard.txt", text)) return {};
  return text;
}

bool SetClipboardText(const std::string& text) { return WriteFileAtomically(StateRoot() + "/clipboard.txt", text); }

}  // namespace platform
