// The clipboard's Unicode text. Linux stand-in: a file under the state root, so that a
// test or a stand-in client can read what the updater left there.
#pragma once

#include <string>

namespace platform {

// The clipboard's text; empty when it cannot be opened or holds no text.
std::string GetClipboardText();
// Replaces the clipboard's content with the text; false when it cannot be written.
bool SetClipboardText(const std::string& text);

}  // namespace platform
