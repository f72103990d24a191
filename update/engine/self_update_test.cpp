/*
 * Checks the two ends of a self-update hand-over: which mode names the updater's copy and then the
 * new updater are started with, and how the argument list is built. Both tests call free functions
 * with plain values, so no engine is needed.
 */
#include "update/engine/self_update.h"

#include <gtest/gtest.h>

#include "update/engine/update_engine.h"

namespace {

TEST(SelfUpdateHandOver, ModesFollowTheRunThatStartedIt) {
  struct Case {
    int automatic;
    std::uint32_t runMode;
    int upToDate;
    const char* copyMode;
    const char* newUpdaterMode;
  };
  const Case cases[] = {
      {1, kModeCheck, 0, "selfsetup", "check"},
      {0, kModeUiCheck, 0, "uiselfsetup", "uicheck"},
      {0, kModeUiCheck, 1, "uiselfsetup", "uicheck"},
      {0, kModeUpdate, 1, "selfsetup", "check"},
      {0, kModeUpdate, 0, "uiselfsetup", "uicheck"},
  };
  for (const Case& c : cases) {
    // The up-to-date flag decides only in the update rows: 1 gives "selfsetup", 0 gives
    // "uiselfsetup".
    const std::string copyMode = SelfSetupMode(c.automatic, c.runMode, c.upToDate);
    EXPECT_EQ(copyMode, c.copyMode) << c.runMode;
    EXPECT_STREQ(CheckModeAfterSelfSetup(copyMode == "uiselfsetup"), c.newUpdaterMode) << c.runMode;
  }
}

TEST(SelfUpdateHandOver, OptionsFollowTheHandleInOrderEachOnlyWhenSet) {
  EXPECT_EQ(SelfUpdateArguments({"selfsetup", 7, 1234, "a b", "mirror.example:81"}),
            (std::vector<std::string>{"selfsetup", "tsync=7", "ppw=1234", "um=a b", "uph=mirror.example:81"}));
  // A zero window and empty texts add no argument.
  EXPECT_EQ(SelfUpdateArguments({"check", 9, 0, "", ""}), (std::vector<std::string>{"check", "tsync=9"}));
  EXPECT_EQ(SelfUpdateArguments({"uicheck", 9, 0, "", "h"}), (std::vector<std::string>{"uicheck", "tsync=9", "uph=h"}));
}

}  // namespace
