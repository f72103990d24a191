// Two steady protocol objects over the in-process pipe with 1 ms delay, at 0 % and 2 %
// loss: goodput, packages per second, delivery latency (median, 99th percentile) and
// heap allocations per package, all measured after a warm-up, in steady state.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "tessel/steady_protocol.h"
#include "testing/message_pipe.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};  // every operator new of the process

using Clock = std::chrono::steady_clock;
constexpr int kPackageSize = 4000;  // five pieces

// Filled on the receiving side's thread.
std::mutex g_mutex;  // guards the two fields below against the benchmark thread
std::vector<double> g_latenciesMs;
std::uint64_t g_delivered = 0;
std::atomic<bool> g_measuring{false};

int OnPackage(const void* data, int, int) {
  std::int64_t sentAt;
  std::memcpy(&sentAt, data, sizeof sentAt);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count() -
                    static_cast<double>(sentAt) / 1e6;
  std::lock_guard lock(g_mutex);
  ++g_delivered;
  if (g_measuring.load() && g_latenciesMs.size() < g_latenciesMs.capacity()) g_latenciesMs.push_back(ms);
  return 0;
}

void BM_SteadyExchange(benchmark::State& state) {
  const double loss = static_cast<double>(state.range(0)) / 100.0;
  for (auto _ : state) {
    testing_support::PipeConditions conditions;
    conditions.loss = loss;
    conditions.delay = std::chrono::milliseconds(1);
    conditions.seed = 11;
    testing_support::MessagePipe pipe(conditions);
    tessel::CSteadyProtocol sender(nullptr, &pipe.End(0), 1);
    tessel::CSteadyProtocol receiver(&OnPackage, &pipe.End(1), 2);
    {
      std::lock_guard lock(g_mutex);
      g_latenciesMs.clear();
      g_latenciesMs.reserve(1 << 20);
      g_delivered = 0;
    }
    sender.Start();
    receiver.Start();
    std::atomic<bool> producing{true};
    std::thread producer([&] {
      std::vector<std::uint8_t> package(kPackageSize, 0x42);
      while (producing.load()) {
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        std::memcpy(package.data(), &now, sizeof now);
        if (sender.Send(package.data(), kPackageSize, 0) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));  // warm-up: the window opens
    std::uint64_t deliveredBefore;
    {
      std::lock_guard lock(g_mutex);
      deliveredBefore = g_delivered;
    }
    const std::uint64_t allocationsBefore = g_allocations.load();
    g_measuring = true;
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    g_measuring = false;
    const std::uint64_t allocations = g_allocations.load() - allocationsBefore;
    producing = false;
    producer.join();
    sender.Stop();
    receiver.Stop();

    std::lock_guard lock(g_mutex);
    const double packages = static_cast<double>(g_delivered - deliveredBefore);
    std::vector<double> latencies = g_latenciesMs;
    std::sort(latencies.begin(), latencies.end());
    state.counters["MB/s"] = packages * kPackageSize / seconds / 1e6;
    state.counters["packages/s"] = packages / seconds;
    state.counters["p50_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
    state.counters["allocs/package"] = packages > 0 ? static_cast<double>(allocations) / packages : 0;
  }
}
BENCHMARK(BM_SteadyExchange)->ArgName("loss%")->Arg(0)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

// Counting every allocation of the process. (GCC sees malloc/free pairs in the
// replacement operators and warns of a mismatch that does not exist.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
