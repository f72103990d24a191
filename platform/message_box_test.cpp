/*
 * Runs a scripted message box past the end of its script, checking both its answers and its record
 * of what was shown, then checks the safe answer for each button set.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(MessageBox, ScriptedAnswersInOrderThenTheSafeOne) {
  ScriptedMessageBox box({kIdRetry, kIdRetry});
  EXPECT_EQ(box.Show("in use", "Zentu", kMbRetryCancel), kIdRetry);
  EXPECT_EQ(box.Show("in use", "Zentu", kMbRetryCancel), kIdRetry);
  // The script is used up here, so the style's buttons decide; the topmost flag must not disturb
  // that.
  EXPECT_EQ(box.Show("in use", "Zentu", kMbRetryCancel | kMbTopmost), kIdCancel);
  EXPECT_EQ(box.Shown().size(), 3u);
  EXPECT_EQ(box.Shown()[0], "Zentu: in use");
}

TEST(MessageBox, SafeAnswers) {
  EXPECT_EQ(SafeAnswer(kMbOk), kIdOk);
  EXPECT_EQ(SafeAnswer(kMbOkCancel), kIdCancel);
  EXPECT_EQ(SafeAnswer(kMbYesNo | kMbIconWarning), kIdNo);
  EXPECT_EQ(SafeAnswer(kMbRetryCancel), kIdCancel);
}

}  // namespace
}  // namespace platform
