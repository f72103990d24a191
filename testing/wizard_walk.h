// Test-only: the updater program run as a user runs it, its wizard walked page by page:
// at each step, once the status line shows the step's text and its button can be
// pressed, the button is pressed. Linux: the console view, its presses scripted
// (ZENTU_WIZARD_BUTTONS), the texts then found in what it printed, in order; Windows:
// the real dialog, found and clicked through the window system.
//
// Test thread only.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

enum class WizardButton { kNext, kCancel };

struct WizardStep {
  std::string status;  // the status line's text on the page
  WizardButton button;
  // A message box shown on the way to the page is answered with its default button
  // (Windows; the console view answers its boxes itself).
  bool answerBoxes = false;
};

// Runs the program with the arguments, walks the steps and waits until the program has
// ended. False (with a test failure saying where) when a page did not come or the
// program did not end; outputPath receives what the program printed.
bool WalkUpdaterWizard(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<WizardStep>& steps, const std::string& outputPath);

}  // namespace testing_support
