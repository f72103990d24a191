#include "tessel/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/scribe/scribe.h"
#include "platform/event.h"

namespace tessel {
namespace {

using namespace std::chrono_literals;

// Runs until told to stop; then, if asked, keeps running until released.
class TestWorker : public WorkerThread {
 public:
  explicit TestWorker(std::uint32_t stopWaitMs = 5000) { m_stopWaitMs = stopWaitMs; }
  // Stop has to run here: once this destructor is over, the SignalStop override and the events
  // that Run waits on are gone.
  ~TestWorker() override { Stop(); }
  std::atomic<int> runs{0};
  // Begins as true, so that a later false proves the call was made and refused.
  std::atomic<bool> ownStartResult{true};
  std::atomic<bool> ownStopResult{true};
  std::atomic<bool> callOwnThread{false};
  platform::Event ownCallsDone{platform::Event::Kind::ManualReset};
  std::atomic<bool> lingerAfterStop{false};
  platform::Event release{platform::Event::Kind::ManualReset};

 protected:
  int Run() override {
    ++runs;
    if (callOwnThread) {
      ownStartResult = Start();
      ownStopResult = Stop();
      ownCallsDone.Set();
    }
    m_stopSignal.Wait();
    // Bounded: a test that fails before its release must not hang in the join.
    if (lingerAfterStop) release.WaitFor(std::chrono::seconds(60));
    return 0;
  }
  void OnBeforeStart() override { m_stopSignal.Reset(); }
  void SignalStop() override { m_stopSignal.Set(); }

 private:
  platform::Event m_stopSignal{platform::Event::Kind::ManualReset};
};

TEST(WorkerThread, StartsOnceStopsAlsoWhenNeverStartedAndRestarts) {
  TestWorker idle;
  EXPECT_TRUE(idle.Stop());
  TestWorker worker;
  EXPECT_TRUE(worker.Start());
  EXPECT_FALSE(worker.Start());
  EXPECT_NE(worker.ThreadId(), 0u);
  EXPECT_TRUE(worker.Stop());
  EXPECT_TRUE(worker.Stop());
  EXPECT_EQ(worker.runs, 1);
  EXPECT_FALSE(worker.Running());
  EXPECT_TRUE(worker.Start());  // a second run, stopped as the first
  EXPECT_TRUE(worker.Running());
  EXPECT_TRUE(worker.Stop());
  EXPECT_EQ(worker.runs, 2);
}

TEST(WorkerThread, StartAndStopOnTheWorkersOwnThreadDoNothing) {
  TestWorker worker;
  worker.callOwnThread = true;
  ASSERT_TRUE(worker.Start());
  // Start returns once the identifier is published, which may be before Run has made its own
  // calls.
  ASSERT_TRUE(worker.ownCallsDone.WaitFor(30s));
  EXPECT_FALSE(worker.ownStartResult);
  EXPECT_FALSE(worker.ownStopResult);
  EXPECT_TRUE(worker.Running());
  EXPECT_EQ(worker.runs, 1);
  EXPECT_TRUE(worker.Stop());
}

// Starts and stops from several threads at once: never two threads, never a thread
// left behind by the last Stop (ThreadSanitizer watches the rest).
TEST(WorkerThread, ConcurrentStartsAndStopsAreSerialised) {
  TestWorker worker;
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&worker, t] {
      // Callers 0 and 2 begin with Stop, 1 and 3 with Start, and each alternates from there.
      for (int i = 0; i < 50; ++i) (i + t) % 2 ? worker.Start() : worker.Stop();
    });
  }
  for (auto& caller : callers) caller.join();
  // Needed because a caller can finish with a Start: for t = 0 and i = 49 the sum is odd.
  EXPECT_TRUE(worker.Stop());
  EXPECT_FALSE(worker.Running());
  EXPECT_EQ(worker.ThreadId(), 0u);
}

TEST(WorkerThread, ALateWorkerIsWaitedForNotKilled) {
  std::mutex mutex;
  std::vector<std::string> lines;
  platform::Event logged(platform::Event::Kind::ManualReset);
  ScribeManager::instance()->setSink([&](const ScribeLine& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line.text);
    logged.Set();
  });
  TestWorker worker(50);
  worker.lingerAfterStop = true;
  ASSERT_TRUE(worker.Start());
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    worker.Stop();
    stopped = true;
  });
  ASSERT_TRUE(logged.WaitFor(30s));  // the stop wait has passed, and Stop still waits
  EXPECT_FALSE(stopped);
  worker.release.Set();
  stopper.join();
  EXPECT_FALSE(worker.Running());
  // The sink refers to locals of this test, so it is removed before they go out of scope.
  ScribeManager::instance()->setSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("did not stop within 50 ms"), std::string::npos);
}

}  // namespace
}  // namespace tessel
