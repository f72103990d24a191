// The hand-over of a self-update: the arguments with which one updater process starts
// the next (the old updater its temporary copy, the copy the new updater). Each item is
// one argument of its own, so paths and option values with blanks arrive whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SelfUpdateHandOver {
  std::string mode;        // "selfsetup", "uiselfsetup", "check" or "uicheck"
  std::int64_t waitHandle = 0;  // the starter's inheritable process handle
  int clientWindow = 0;    // "ppw=", when not 0
  std::string umOption;    // "um=", when not empty
  std::string uphOption;   // "uph=", when not empty
};

// mode, "tsync=<handle>", then "ppw=", "um=", "uph=" each when set, in this order.
std::vector<std::string> SelfUpdateArguments(const SelfUpdateHandOver& handOver);

// The mode of the copy: without a window when the run has none, or when a run in mode
// "update" found the product up to date; otherwise with one.
const char* SelfSetupMode(int automatic, std::uint32_t runMode, int upToDate);
// The mode of the new updater after the copy's mode.
const char* CheckModeAfterSelfSetup(int withWindow);
