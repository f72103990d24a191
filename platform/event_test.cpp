#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(Event, AutoResetIsConsumedByOneWaitManualResetStays) {
  Event autoEvent(Event::Kind::AutoReset);
  Event manualEvent(Event::Kind::ManualReset);
  autoEvent.Set();
  manualEvent.Set();
  EXPECT_TRUE(autoEvent.WaitFor(0ms));
  EXPECT_FALSE(autoEvent.WaitFor(0ms));
  EXPECT_TRUE(manualEvent.WaitFor(0ms));
  EXPECT_TRUE(manualEvent.WaitFor(0ms));
  manualEvent.Reset();
  EXPECT_FALSE(manualEvent.WaitFor(1ms));
}

TEST(Event, WaitAnyPrefersTheLowerIndexAndConsumesOnlyThatOne) {
  Event first(Event::Kind::AutoReset);
  Event second(Event::Kind::AutoReset);
  first.Set();
  second.Set();
  EXPECT_EQ(Event::WaitAny(first, second, 0ms), 0);
  // The call before consumed only the first event, so the second is still set; after this one
  // neither is.
  EXPECT_EQ(Event::WaitAny(first, second, 0ms), 1);
  EXPECT_EQ(Event::WaitAny(first, second, 1ms), -1);
}

TEST(Event, WaitAnyWakesOnASetFromAnotherThread) {
  // The set must land while the wait is on, or the wait was never needed: the setter
  // waits until the waiter is about to wait, then a while longer. When the set still
  // came first (this thread was not run for that long), the try proves nothing and a
  // longer delay is tried.
  using Clock = std::chrono::steady_clock;
  bool proven = false;
  for (const auto delay : {50ms, 250ms, 1000ms}) {
    Event first(Event::Kind::AutoReset);
    Event second(Event::Kind::AutoReset);
    Event waiting(Event::Kind::ManualReset);
    Clock::time_point setAt;
    std::thread setter([&] {
      if (!waiting.WaitFor(10s)) return;
      std::this_thread::sleep_for(delay);
      setAt = Clock::now();
      second.Set();
    });
    waiting.Set();
    const Clock::time_point waitFrom = Clock::now();
    const int woken = Event::WaitAny(first, second, 10s);
    const Clock::time_point wokenAt = Clock::now();
    setter.join();
    ASSERT_EQ(woken, 1);
    ASSERT_GE(wokenAt, setAt);
    if (setAt > waitFrom) {
      proven = true;
      break;
    }
  }
  EXPECT_TRUE(proven) << "every set came before the wait began";
}

}  // namespace
}  // namespace platform
