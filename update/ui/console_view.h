// CConsoleView: the wizard dialog in a console, over the dialog model.
//  - On a terminal (input and output): a panel with the header's title and step, the
//    status line, a progress bar, the visible check boxes and link, and the buttons,
//    redrawn in place; keys press the buttons (n or Enter: Next, c: Cancel, q: close
//    the window, 1 and 2: the check boxes, l: the link).
//  - Otherwise (a log, a pipe): one line "wizard: ..." per change that the window
//    shows, and nothing while it is hidden. The button presses come from the
//    environment variable ZENTU_WIZARD_BUTTONS, a comma-separated list of "next",
//    "cancel", "close", "link", "start" (check box 1016) and "details" (1015). Each
//    press is taken when the wizard waits for the user: the window is shown, no notice
//    is pending and the engine has no request to run. A press of a button that is
//    hidden or disabled then is skipped; when the list is used up the window is closed.
// Main thread only.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/message_box.h"
#include "update/ui/dialog_model.h"

inline constexpr const char* kWizardButtonsVariable = "ZENTU_WIZARD_BUTTONS";

enum class WizardPress { Next, Cancel, Close, Link, StartProduct, ShowDetails };

class CConsoleView : public CDialogModel {
 public:
  // Line mode with a script of presses ("next,cancel").
  CConsoleView(std::FILE* out, const std::string& script);
  // Terminal mode, reading keys.
  CConsoleView(std::FILE* out, std::unique_ptr<platform::ConsoleKeys> keys);
  // The view for this process: terminal mode when input and output are terminals,
  // else line mode with the script from ZENTU_WIZARD_BUTTONS.
  static std::unique_ptr<CConsoleView> ForThisProcess();

  bool IsTerminal() const { return m_keys != nullptr; }
  // Terminal mode: redraws the panel when something changed.
  void Flush();
  // The next press. Terminal: a key within the wait. Lines: the next usable scripted
  // press, only while waitingForUser (nothing when the script is used up: see
  // ScriptUsedUp).
  std::optional<WizardPress> NextPress(bool waitingForUser, std::chrono::milliseconds wait);
  // Line mode: the wizard waits for the user and no press is left.
  bool ScriptUsedUp() const { return !m_keys && m_nextScripted >= m_script.size(); }
  // A line of the view's own ("press Next"), in line mode.
  void Say(const std::string& text);
  // Terminal mode: a message box's question in the panel's place, answered by a key
  // (the button's letter); the panel is drawn again after it. Main thread.
  int Ask(const std::string& text, const std::string& caption, std::uint32_t style);

 protected:
  void OnChange(Change change, int id) override;

 private:
  std::string Describe(int id) const;
  std::vector<std::string> Panel() const;
  bool IsUsable(WizardPress press) const;
  void ErasePanel(std::string& frame);

  std::FILE* m_out;
  std::unique_ptr<platform::ConsoleKeys> m_keys;
  std::vector<WizardPress> m_script;
  std::size_t m_nextScripted = 0;
  bool m_dirty = false;
  std::size_t m_panelLines = 0;  // terminal: rows of the panel (or question) on screen
};
