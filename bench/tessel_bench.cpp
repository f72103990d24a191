// Two steady protocol objects over the in-process link model (testing/message_pipe:
// one-way delay, random loss, a line rate with a drop-tail queue of 256 KB, nothing
// allocated per message), in the four pairings of the fast mode and the original one:
//
//   BM_Goodput: one sender streams 10,368-byte packages as fast as Send accepts them;
//     MB/s delivered, heap allocations per package, process CPU milliseconds per MB.
//   BM_PacedLatency: 100 packages a second of 4,000 bytes; delivery latency (median,
//     99th percentile) and allocations per package.
//
// Both measure after a warm-up (3 s and 2 s: shorter than the 10 s of the plan, so that
// all 64 links fit in a quarter of an hour; the windows have opened by then).
// pair: 0 fast with fast, 1 original with original, 2 fast sender to an original
// receiver, 3 original sender to a fast receiver.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "tessel/steady_protocol.h"
#include "testing/message_pipe.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};  // every malloc, calloc and realloc of the process

using Clock = std::chrono::steady_clock;

struct Pairing {
  bool senderFast;
  bool receiverFast;
};
constexpr Pairing kPairings[] = {{true, true}, {false, false}, {true, false}, {false, true}};

// Filled on the receiving side's thread.
std::mutex g_mutex;  // guards the fields below against the benchmark thread
std::vector<double> g_latenciesMs;
std::uint64_t g_delivered = 0;
bool g_measuring = false;

int OnPackage(const void* data, int, int) {
  std::int64_t sentAt;
  std::memcpy(&sentAt, data, sizeof sentAt);
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  const double ms = static_cast<double>(now - sentAt) / 1e6;
  std::lock_guard lock(g_mutex);
  ++g_delivered;
  if (g_measuring && g_latenciesMs.size() < g_latenciesMs.capacity()) g_latenciesMs.push_back(ms);
  return 0;
}

std::uint64_t Delivered() {
  std::lock_guard lock(g_mutex);
  return g_delivered;
}

void Stamp(std::vector<std::uint8_t>& package) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  std::memcpy(package.data(), &now, sizeof now);
}

// The link of the arguments: pair, one-way delay (ms), loss (%), line rate (Mbit/s, 0 unlimited).
testing_support::PipeConditions LinkOf(const benchmark::State& state) {
  testing_support::PipeConditions conditions;
  conditions.delay = std::chrono::milliseconds(state.range(1));
  conditions.loss = static_cast<double>(state.range(2)) / 100.0;
  conditions.bitsPerSecond = static_cast<std::uint64_t>(state.range(3)) * 1'000'000;
  conditions.queueBytes = 256 * 1024;
  conditions.seed = 11;
  return conditions;
}

tessel::SteadyOptions Mode(bool fast) {
  tessel::SteadyOptions options;
  options.fast = fast;
  return options;
}

void Run(benchmark::State& state, bool paced) {
  const Pairing pairing = kPairings[state.range(0)];
  const int packageSize = paced ? 4000 : 10368;
  const auto warmUp = paced ? std::chrono::seconds(2) : std::chrono::seconds(3);
  const auto window = paced ? std::chrono::seconds(5) : std::chrono::seconds(4);
  for (auto _ : state) {
    testing_support::MessagePipe pipe(LinkOf(state));
    tessel::CSteadyProtocol sender(nullptr, &pipe.End(0), 1, Mode(pairing.senderFast));
    tessel::CSteadyProtocol receiver(&OnPackage, &pipe.End(1), 2, Mode(pairing.receiverFast));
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
      std::vector<std::uint8_t> package(static_cast<std::size_t>(packageSize), 0x42);
      auto next = Clock::now();
      while (producing.load()) {
        if (paced) {
          std::this_thread::sleep_until(next);
          next += std::chrono::milliseconds(10);
        }
        Stamp(package);
        while (producing.load() && sender.Send(package.data(), packageSize, 0) != 0)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    std::this_thread::sleep_for(warmUp);
    const std::uint64_t deliveredBefore = Delivered();
    const std::uint64_t allocationsBefore = g_allocations.load();
    const std::clock_t cpuBefore = std::clock();
    {
      std::lock_guard lock(g_mutex);
      g_measuring = true;
    }
    const auto begin = Clock::now();
    std::this_thread::sleep_for(window);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    {
      std::lock_guard lock(g_mutex);
      g_measuring = false;
    }
    const double cpuSeconds = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    const std::uint64_t allocations = g_allocations.load() - allocationsBefore;
    const double packages = static_cast<double>(Delivered() - deliveredBefore);
    producing = false;
    producer.join();
    sender.Stop();
    receiver.Stop();

    std::vector<double> latencies;
    {
      std::lock_guard lock(g_mutex);
      latencies = g_latenciesMs;
    }
    std::sort(latencies.begin(), latencies.end());
    const double megabytes = packages * packageSize / 1e6;
    state.counters["MB/s"] = megabytes / seconds;
    state.counters["allocs/pkg"] = packages > 0 ? static_cast<double>(allocations) / packages : 0;
    state.counters["cpu_ms/MB"] = megabytes > 0 ? cpuSeconds * 1000 / megabytes : 0;
    state.counters["line_drops"] = static_cast<double>(pipe.QueueDrops(0));
    if (paced) {
      state.counters["p50_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
      state.counters["p99_ms"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
    }
  }
}

void BM_Goodput(benchmark::State& state) { Run(state, false); }
void BM_PacedLatency(benchmark::State& state) { Run(state, true); }

void Links(benchmark::internal::Benchmark* b) {
  b->ArgNames({"pair", "delay_ms", "loss%", "mbit"})
      ->ArgsProduct({{0, 1, 2, 3}, {1, 20}, {0, 1, 2, 5}, {0, 50}})
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kSecond);
}
BENCHMARK(BM_Goodput)->Apply(Links);
BENCHMARK(BM_PacedLatency)->Apply(Links);

}  // namespace

// Counting every heap allocation of the process, operator new (which calls malloc) and
// the block pools' own calls alike.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* malloc(std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
}

BENCHMARK_MAIN();
