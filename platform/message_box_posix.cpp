// Linux backend of message boxes: a question on the console when standard input is a
// terminal; otherwise scripted answers from ZENTU_MESSAGE_BOX_ANSWERS, then the safe one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/message_box.h"
#include "platform/text.h"

namespace platform {
namespace {

class ConsoleMessageBox : public IMessageBox {
 public:
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override {
    std::lock_guard lock(m_mutex);
    const std::vector<MessageBoxButton> buttons = MessageBoxButtons(style);
    // No caption is the system's default one: nothing to show for it.
    if (caption.empty()) {
      std::fprintf(stderr, "\n%s\n", text.c_str());
    } else {
      std::fprintf(stderr, "\n[%s] %s\n", caption.c_str(), text.c_str());
    }
    if (!::isatty(STDIN_FILENO)) {
      const int answer = NextScripted(style);
      std::fprintf(stderr, "(answered %d)\n", answer);
      return answer;
    }
    for (;;) {
      for (const MessageBoxButton& button : buttons) std::fprintf(stderr, "  [%c] %s", button.key, button.label);
      std::fprintf(stderr, "\n> ");
      char line[64];
      if (!std::fgets(line, sizeof line, stdin)) return SafeAnswer(style);
      for (const MessageBoxButton& button : buttons)
        if (line[0] == button.key) return button.answer;
    }
  }

 private:
  int NextScripted(std::uint32_t style) {
    const char* script = std::getenv("ZENTU_MESSAGE_BOX_ANSWERS");
    std::string answers = script ? script : "";
    std::size_t at = 0;
    for (std::size_t i = 0; i < m_used && at != std::string::npos; ++i) {
      at = answers.find(',', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos || at >= answers.size()) return SafeAnswer(style);
    ++m_used;
    const std::string word = text::ToLowerAscii(answers.substr(at, answers.find(',', at) - at));
    for (const MessageBoxButton& button : MessageBoxButtons(style))
      if (word == text::ToLowerAscii(button.label)) return button.answer;
    return SafeAnswer(style);
  }

  std::mutex m_mutex;     // one question at a time on the console; guards m_used
  std::size_t m_used = 0;  // scripted answers consumed
};

}  // namespace

IMessageBox& SystemMessageBox() {
  // Built on first use and shared by all callers, so they have one lock and one position in the
  // script.
  static ConsoleMessageBox box;
  return box;
}

}  // namespace platform
