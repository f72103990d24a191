// Message boxes: a question to the user with buttons, answered with the button's
// number. An interface, so that tests and unattended runs can answer instead of a user.
// Styles and answers are the Windows values.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbOkCancel = 0x1;
inline constexpr std::uint32_t kMbYesNo = 0x4;
inline constexpr std::uint32_t kMbRetryCancel = 0x5;
inline constexpr std::uint32_t kMbCancelTryContinue = 0x6;
inline constexpr std::uint32_t kMbIconStop = 0x10;
inline constexpr std::uint32_t kMbIconWarning = 0x30;
inline constexpr std::uint32_t kMbTopmost = 0x40000;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdTryAgain = 10;
inline constexpr int kIdContinue = 11;

class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  // Shows the text and returns the answer (kIdOk, kIdCancel, ...).
  virtual int Show(const std::string& text, const std::string& caption, std::uint32_t style) = 0;
};

// The system's: MessageBoxW on Windows. On Linux a console question on a terminal;
// without one, the answers listed in ZENTU_MESSAGE_BOX_ANSWERS ("retry,cancel,...") in
// order, then the answer that ends the question (Cancel, No, or OK).
IMessageBox& SystemMessageBox();

// The answer that ends a question of this style without doing more.
int SafeAnswer(std::uint32_t style);

// The buttons of a style, as a console asks them: the key that presses each.
struct MessageBoxButton {
  char key;
  const char* label;
  int answer;
};
std::vector<MessageBoxButton> MessageBoxButtons(std::uint32_t style);

// Answers from a script, and remembers what it was shown (tests). Any thread.
class ScriptedMessageBox : public IMessageBox {
 public:
  explicit ScriptedMessageBox(std::vector<int> answers = {}) : m_answers(answers.begin(), answers.end()) {}
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override;
  std::vector<std::string> Shown() const;

 private:
  mutable std::mutex m_mutex;  // guards both fields: any thread may ask
  std::deque<int> m_answers;
  std::vector<std::string> m_shown;
};

}  // namespace platform
