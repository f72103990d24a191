// Test-only, Linux: the console view's presses scripted, the pages read back from what
// it printed.
#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/process.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "testing/wizard_walk.h"

namespace testing_support {

// Returns true only when the program ended with code 0 and each page was found in its output. The
// walk is checked after the fact: the presses are fixed before the start, and the output file is
// read once the program has ended.
bool WalkUpdaterWizard(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<WizardStep>& steps, const std::string& outputPath) {
  std::string presses;
  // One word per step, commas between: next, next, cancel gives "next,next,cancel". No steps give
  // an empty string.
  for (const WizardStep& step : steps) presses += std::string(presses.empty() ? "" : ",") +
                                                  (step.button == WizardButton::kNext ? "next" : "cancel");
  platform::SetEnv("ZENTU_WIZARD_BUTTONS", presses);
  const auto code = platform::RunProgramAndWait(program, arguments, outputPath, kProgramTimeLimit);
  platform::UnsetEnv("ZENTU_WIZARD_BUTTONS");
  const std::string output = ReadTestFile(outputPath);
  // A run without an exit code fails here too, since an empty optional compares unequal to 0.
  if (code != 0) {
    ADD_FAILURE() << program << " ended with " << (code ? std::to_string(*code) : "no exit code") << ":\n" << output;
    return false;
  }
  // Each step's page came, in order, before its press.
  std::size_t at = 0;
  for (const WizardStep& step : steps) {
    std::string status = step.status;
    // The search below is for a single printed line, so a status "a\nb" is looked for as "a b".
    for (char& c : status)
      if (c == '\n' || c == '\r') c = ' ';
    // The closing newline makes the whole status match, not just its beginning. Starting at the
    // previous find keeps the pages in order.
    const std::size_t found = output.find("wizard: status: " + status + "\n", at);
    if (found == std::string::npos) {
      ADD_FAILURE() << "the page \"" << step.status << "\" did not come:\n" << output;
      return false;
    }
    at = found;
  }
  return true;
}

}  // namespace testing_support
