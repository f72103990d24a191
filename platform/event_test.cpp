/*
 * Checks Event through its public calls: how each kind treats repeated waits, which event WaitAny
 * reports, and waking on a Set from another thread.
 */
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
  Event first(Event::Kind::AutoReset);
  Event second(Event::Kind::AutoReset);
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    second.Set();
  });
  // The sleep makes it likely that this call is already blocked; a Set that came earlier would
  // give 1 as well.
  EXPECT_EQ(Event::WaitAny(first, second, Event::kInfinite), 1);
  setter.join();
}

}  // namespace
}  // namespace platform
