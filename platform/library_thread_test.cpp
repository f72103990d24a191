/*
 * Runs one worker held back by an event, so that its state before and after Join can be checked
 * without timing.
 */
#include "platform/library_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/event.h"
#include "platform/process.h"

namespace {

TEST(LibraryThread, JoinWaitsForTheBodyAndTheProcessIsNotEnding) {
  platform::Event release(platform::Event::Kind::ManualReset);
  std::atomic<bool> done{false};  // written by the thread, read after Join
  platform::LibraryThread thread("test-worker", [&] {
    release.Wait();
    done = true;
  });
  ASSERT_TRUE(thread.Started());
  // The body is still blocked in Wait, so the thread surely exists while it is counted.
  EXPECT_EQ(platform::CountThreadsNamed("test-worker"), 1u) << "named before it runs";
  EXPECT_FALSE(done);
  release.Set();
  thread.Join();
  EXPECT_TRUE(done);
  thread.Join();  // a second join is harmless
  EXPECT_FALSE(platform::ProcessIsEnding());
}

}  // namespace
