// Test-only, Windows: the real dialog, found and clicked through the window system.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/process.h"
#include "testing/wizard_walk.h"
#include "testing/wizard_window.h"
#include "update/ui/dialog_view.h"

namespace testing_support {

namespace {
// Each wait gets this time afresh: a walk of three steps may take up to 60 s for the window, 3 ×
// 60 s for the pages and 60 s for the exit, 300 s in all.
constexpr auto kPatience = std::chrono::seconds(60);
}  // namespace

bool WalkUpdaterWizard(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<WizardStep>& steps, const std::string&) {
  const auto process = platform::StartProgram(program, arguments);
  if (!process) {
    ADD_FAILURE() << program << " did not start";
    return false;
  }
  bool walked = true;
  // Without a window the walk fails only if there were steps to take; with an empty list the
  // program may end without showing a dialog.
  if (auto wizard = WizardWindow::Find(*process, kPatience)) {
    for (const WizardStep& step : steps) {
      const int button = step.button == WizardButton::kNext ? kIdNext : kIdCancel;
      if (!WizardWindow::WaitUntil(
              [&] {
                // Tried on each poll, because a box may come up at any moment before the page
                // does; the call does nothing while none is shown.
                if (step.answerBoxes) wizard->AnswerBoxOf(*process);
                // All three must hold in the same poll, so that a press is not posted while the
                // button is still hidden or disabled.
                return wizard->Text(kIdStatus) == step.status && wizard->IsVisible(button) && wizard->IsEnabled(button);
              },
              kPatience)) {
        ADD_FAILURE() << "the page \"" << step.status << "\" did not come; the status shows \"" << wizard->Text(kIdStatus)
                      << "\"";
        walked = false;
        break;
      }
      // Finish would start the product: there is none here.
      if (wizard->IsVisible(kIdStartProduct)) wizard->Click(kIdStartProduct);
      // Posted after the click above to the same dialog, and so handled after it.
      wizard->Click(button);
    }
  } else if (!steps.empty()) {
    ADD_FAILURE() << "the wizard of " << program << " did not show";
    walked = false;
  }
  // Reached after a failed step as well, so that the program does not outlive the test: one that
  // is still running when the time is up is terminated.
  if (!platform::WaitForProcessExit(*process, kPatience)) {
    ADD_FAILURE() << program << " did not end";
    platform::TerminateProcessById(*process);
    return false;
  }
  return walked;
}

}  // namespace testing_support
