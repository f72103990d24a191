// Portable half of message boxes: the scripted answerer and the safe answers.
#include "platform/message_box.h"

namespace platform {

int SafeAnswer(std::uint32_t style) {
  // The low four bits select the buttons; icon and topmost flags lie above them. 0x31 is OK/Cancel
  // with a warning icon: masked to 1, it gives Cancel.
  switch (style & 0xF) {
    case kMbOkCancel:
    case kMbRetryCancel:
    case kMbCancelTryContinue: return kIdCancel;
    case kMbYesNo: return kIdNo;
    default: return kIdOk;
  }
}

std::vector<MessageBoxButton> MessageBoxButtons(std::uint32_t style) {
  switch (style & 0xF) {
    case kMbOkCancel: return {{'o', "OK", kIdOk}, {'c', "Cancel", kIdCancel}};
    case kMbYesNo: return {{'y', "Yes", kIdYes}, {'n', "No", kIdNo}};
    case kMbRetryCancel: return {{'r', "Retry", kIdRetry}, {'c', "Cancel", kIdCancel}};
    case kMbCancelTryContinue:
      return {{'c', "Cancel", kIdCancel}, {'t', "Try", kIdTryAgain}, {'g', "Continue", kIdContinue}};
    default: return {{'o', "OK", kIdOk}};
  }
}

int ScriptedMessageBox::Show(const std::string& text, const std::string& caption, std::uint32_t style) {
  std::lock_guard lock(m_mutex);
  m_shown.push_back(caption + ": " + text);
  // A used-up script does not block or fail; the box is still recorded.
  if (m_answers.empty()) return SafeAnswer(style);
  const int answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

std::vector<std::string> ScriptedMessageBox::Shown() const {
  std::lock_guard lock(m_mutex);
  return m_shown;
}

}  // namespace platform
