// Test-only, Windows: the updater's wizard dialog in another process, found and driven
// through the window system as a user would: control texts and states read, buttons
// clicked, the pointer moved over a control, and what the screen shows of the window
// captured.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;
};

class WizardWindow {
 public:
  // The process's visible dialog window, waited for up to the time given.
  static std::optional<WizardWindow> Find(std::uint32_t processId, std::chrono::milliseconds timeout);

  bool Exists() const;
  std::string Text(int id) const;
  bool IsVisible(int id) const;
  bool IsEnabled(int id) const;
  // Checks the condition every 50 ms until it holds or the time runs out.
  static bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // Presses a button as a click does.
  void Click(int id) const;
  // Answers a message box of the process over this window with its default button;
  // false when none is shown.
  bool AnswerBoxOf(std::uint32_t processId) const;
  // Moves the pointer to the control's centre, or away from the window.
  void PointAt(int id) const;
  void PointAway() const;
  // The control's place on the screen; the window itself for id 0.
  PixelRect ScreenRect(int id) const;
  // What the screen shows in the rectangle, 3 bytes RGB per pixel, rows top down.
  static std::vector<std::uint8_t> Capture(const PixelRect& rect);

 private:
  explicit WizardWindow(std::intptr_t window) : m_window(window) {}
  std::intptr_t Item(int id) const;
  std::intptr_t m_window;
};

}  // namespace testing_support
