/*
 * Posts a message to a receiver in the same process, checks that it arrives unchanged and only
 * once, and passes text through the clipboard and back.
 */
#include "platform/window_message.h"

#include <gtest/gtest.h>

#include "platform/clipboard.h"
#include "testing/state_root_sandbox.h"

namespace platform {
namespace {

using WindowMessageTest = testing_support::SandboxTest;

TEST_F(WindowMessageTest, APostedMessageReachesItsWindow) {
  auto window = WindowMessageReceiver::Create();
  ASSERT_NE(window, nullptr);
  EXPECT_GT(window->Window(), 0);
  EXPECT_LE(window->Window(), 0x7FFFFFFF);  // fits the client window number of the command line
  // The negative value shows that the sign survives the conversions on the way.
  ASSERT_TRUE(PostWindowMessage(window->Window(), WindowMessage{4224, 7, -3}));
  const auto message = window->Receive(std::chrono::seconds(5));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->message, 4224u);
  EXPECT_EQ(message->firstValue, 7u);
  EXPECT_EQ(message->secondValue, -3);
  // The first Receive took the message off the queue, so this one must run into its timeout.
  EXPECT_FALSE(window->Receive(std::chrono::milliseconds(10)));
  EXPECT_FALSE(PostWindowMessage(0, WindowMessage{4224, 0, 0}));
}

TEST_F(WindowMessageTest, ClipboardTextRoundTrips) {
  ASSERT_TRUE(SetClipboardText("abc\xE5\xBC\xA0&RUDU*RUDU("));
  EXPECT_EQ(GetClipboardText(), "abc\xE5\xBC\xA0&RUDU*RUDU(");
}

}  // namespace
}  // namespace platform
