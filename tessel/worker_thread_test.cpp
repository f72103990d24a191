#include "tessel/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "outside/scribe/scribe.h"

namespace tessel {
namespace {

using namespace std::chrono_literals;

// Runs until told to stop, then lingers for a while before returning.
class SlowWorker : public WorkerThread {
 public:
  explicit SlowWorker(std::chrono::milliseconds linger, std::uint32_t stopWaitMs = 5000) : m_linger(linger) {
    m_stopWaitMs = stopWaitMs;
  }
  ~SlowWorker() override { Stop(); }
  std::atomic<int> runs{0};
  std::atomic<bool> ownStopResult{true};
  std::atomic<bool> stopOnOwnThread{false};

 protected:
  int Run() override {
    ++runs;
    if (stopOnOwnThread) ownStopResult = Stop();
    while (!m_stop) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(m_linger);
    return 0;
  }
  void SignalStop() override { m_stop = true; }

 private:
  std::atomic<bool> m_stop{false};
  std::chrono::milliseconds m_linger;
};

TEST(WorkerThread, StartsOnceAndStopsAlsoWhenNeverStarted) {
  SlowWorker idle(0ms);
  EXPECT_TRUE(idle.Stop());
  SlowWorker worker(0ms);
  EXPECT_TRUE(worker.Start());
  EXPECT_FALSE(worker.Start());
  EXPECT_NE(worker.ThreadId(), 0u);
  EXPECT_TRUE(worker.Stop());
  EXPECT_EQ(worker.runs, 1);
  EXPECT_FALSE(worker.Running());
}

TEST(WorkerThread, StopOnTheWorkersOwnThreadDoesNothing) {
  SlowWorker worker(0ms);
  worker.stopOnOwnThread = true;
  ASSERT_TRUE(worker.Start());
  while (worker.runs == 0) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(worker.ownStopResult);
  EXPECT_TRUE(worker.Running());
  EXPECT_TRUE(worker.Stop());
}

TEST(WorkerThread, ALateWorkerIsWaitedForNotKilled) {
  std::mutex mutex;
  std::vector<std::string> lines;
  ScribeManager::instance()->setSink([&](const ScribeLine& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line.text);
  });
  SlowWorker worker(300ms, 50);
  ASSERT_TRUE(worker.Start());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker.Stop());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);  // it ran to its end
  ScribeManager::instance()->setSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("did not stop within 50 ms"), std::string::npos);
}

}  // namespace
}  // namespace tessel
