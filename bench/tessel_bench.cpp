// Two steady protocol objects over the in-process link model (testing/message_pipe:
// one-way delay, random loss, a line rate with a drop-tail queue of 256 KB, nothing
// allocated per message), in the four pairings of the fast mode and the original one:
//
//   BM_Goodput: one sender streams 10,368-byte packages as fast as Send accepts them;
//     MB/s delivered, heap allocations per package, process CPU milliseconds per MB.
//   BM_PacedLatency: 100 packages a second of 4,000 bytes; delivery latency (median,
//     99th percentile) and allocations per package.
//
// Goodput measures 4 s after a warm-up of 3 s (the windows have opened by then); the
// paced load 5 s after the plan's warm-up of 10 s (--paced_warmup_s=N and
// --paced_window_s=N change them; a longer window gives a steadier 99th percentile).
// pair: 0 fast with fast, 1 original with original, 2 fast sender to an original
// receiver, 3 original sender to a fast receiver; 4 (paced only) the TCP kind on both
// sides, a pass-through that hands each package to the link as one message: what the
// link model and the machine's scheduling cost without any protocol.
//
// Diagnosis options (before the benchmark library's own):
//   --latency_split  splits every paced package's latency into its stages, timed by a
//     transport wrapped around each end of the link: queue (Send to the first piece on
//     the wire: the sending thread's wake-up and splitting), spread (first to last send
//     of any of its pieces, resends included), wire (that last send to the arrival of
//     the piece that completed the package) and held (that arrival to the callback:
//     reassembly, and waiting behind an earlier incomplete package). Counters: each
//     stage's 99th percentile (q99_*), the mean of each stage over the slowest 1 % of
//     packages (tail_*), and how late the receiving thread took each piece off the link
//     beyond the one-way delay (late_p50/late_p99; unlimited line rate only).
//   BM_SharedBottleneck: two flows over pipes of their own whose directions share one
//     line (50 Mbit/s, 256 KB drop-tail queue), both starting at once and streaming for
//     15 s: goodput per flow (mbs0, mbs1), Jain's index of the two (jain), each flow's
//     p50/p99 latency from Send to delivery (bulk: the sender's queue included) and the
//     messages the line dropped per flow. flows: 0 fast with fast, 1 fast beside an
//     original-mode pair (an older client on the same line), 2 fast beside the
//     loss-based stand-in (bench/tessel_flows: a few lines of TCP Reno), 3 original
//     with original, 4 Reno with Reno; 5, 6 and 7 a fast, an original and a Reno flow
//     alone, for their goodput without company.
//   BM_FastStart: one fast pair from its start on a link of its own: goodput over the
//     first 1, 2 and 5 s, and t90_ms, the time at which the goodput over the last 250 ms
//     first reached 90 % of the line rate (5.625 MB/s of 6.25); and the line's drops.
//
//   --trace_allocs  records the call stack of every heap allocation in the measured
//     window and prints the most frequent ones to standard error (addresses: resolve
//     them with addr2line -f -C -e tessel_bench; build RelWithDebInfo for lines).
#include <benchmark/benchmark.h>
#include <execinfo.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/tessel_flows.h"
#include "tessel/piece_header.h"
#include "tessel/steady_protocol.h"
#include "tessel/tcp_protocol.h"
#include "testing/message_pipe.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};  // every malloc, calloc and realloc of the process

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int g_pacedWarmUpSeconds = 10;
int g_pacedWindowSeconds = 5;
bool g_latencySplit = false;

// ---- Allocation call sites (--trace_allocs) ----

bool g_traceAllocs = false;
std::atomic<bool> g_tracing{false};  // inside the measured window
thread_local bool t_inHook = false;

struct AllocSite {
  std::array<void*, 14> frames;
  int depth;
  std::uint64_t count;
};
constexpr std::size_t kSites = 1024;
AllocSite g_sites[kSites];
std::atomic_flag g_sitesLock = ATOMIC_FLAG_INIT;
std::uint64_t g_sitesLost = 0;

void RecordAllocation() {
  if (!g_tracing.load(std::memory_order_relaxed) || t_inHook) return;
  t_inHook = true;
  std::array<void*, 14> frames{};
  const int depth = backtrace(frames.data(), static_cast<int>(frames.size()));
  std::size_t hash = 0;
  for (int i = 0; i < depth; ++i) hash = hash * 31 + reinterpret_cast<std::uintptr_t>(frames[i]);
  while (g_sitesLock.test_and_set(std::memory_order_acquire)) {
  }
  bool stored = false;
  for (std::size_t probe = 0; probe < kSites && !stored; ++probe) {
    AllocSite& site = g_sites[(hash + probe) % kSites];
    if (site.count == 0) {
      site.frames = frames;
      site.depth = depth;
    } else if (site.depth != depth || site.frames != frames) {
      continue;
    }
    ++site.count;
    stored = true;
  }
  if (!stored) ++g_sitesLost;
  g_sitesLock.clear(std::memory_order_release);
  t_inHook = false;
}

void PrintAllocationSites(const std::string& name) {
  std::vector<AllocSite> sites;
  for (const AllocSite& site : g_sites)
    if (site.count > 0) sites.push_back(site);
  std::sort(sites.begin(), sites.end(), [](const AllocSite& a, const AllocSite& b) { return a.count > b.count; });
  std::fprintf(stderr, "== allocations in the measured window of %s: %zu call stacks (%llu not recorded)\n",
               name.c_str(), sites.size(), static_cast<unsigned long long>(g_sitesLost));
  for (std::size_t i = 0; i < sites.size() && i < 12; ++i) {
    std::fprintf(stderr, "-- %llu allocations from:\n", static_cast<unsigned long long>(sites[i].count));
    // Frame 0 is RecordAllocation, 1 the hook.
    if (sites[i].depth > 2) backtrace_symbols_fd(sites[i].frames.data() + 2, sites[i].depth - 2, STDERR_FILENO);
  }
  for (AllocSite& site : g_sites) site = AllocSite{};
  g_sitesLost = 0;
}

// ---- Latency and its stages ----

struct Pairing {
  bool senderFast;
  bool receiverFast;
  bool passThrough;
};
constexpr Pairing kPairings[] = {
    {true, true, false}, {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}};

// A package's first 16 bytes: when Send was called, and its number in the stream.
struct Stamp {
  std::int64_t sentAt;
  std::int64_t number;
};

// Per package, by number modulo kPackageSlots (a second of the paced load is 100):
// written by the sending side's threads and the receiving thread.
constexpr std::size_t kPackageSlots = 4096;
struct PackageTimes {
  std::atomic<std::int64_t> firstWire{0};
  std::atomic<std::int64_t> lastWire{0};
  std::atomic<std::int64_t> lastArrival{0};
};
PackageTimes g_packages[kPackageSlots];
// Per piece, by sequence number modulo kPieceSlots: its latest send.
constexpr std::size_t kPieceSlots = 1 << 16;
std::atomic<std::int64_t> g_pieceSentAt[kPieceSlots];

// Filled on the receiving side's thread.
std::mutex g_mutex;  // guards the fields below against the benchmark thread
struct Sample {
  double total, queue, spread, wire, held;
};
std::vector<Sample> g_samples;
std::vector<double> g_lateMs;  // per piece, beyond the one-way delay
std::uint64_t g_delivered = 0;
bool g_measuring = false;
bool g_passThrough = false;
std::int64_t g_delayNs = 0;
bool g_timeLateness = false;

std::size_t SlotOf(std::int64_t package) { return static_cast<std::size_t>(package) % kPackageSlots; }

// A transport that times what passes through it, then hands it to an end of the link.
class TimedEnd final : public ITransport {
 public:
  TimedEnd(ITransport& inner, bool sendingSide) : m_inner(inner), m_sendingSide(sendingSide) {}
  void ClientSlot0() override {}
  void ClientSlot1() override {}
  int Send(int context, const void* buffer, int length) override {
    if (m_sendingSide) OnWire(static_cast<const std::uint8_t*>(buffer), length);
    return m_inner.Send(context, buffer, length);
  }
  int Recv(int context, void* buffer, int capacity, int timeoutMs) override {
    const int n = m_inner.Recv(context, buffer, capacity, timeoutMs);
    if (!m_sendingSide && n > 0) OnArrival(static_cast<const std::uint8_t*>(buffer), n);
    return n;
  }
  int Close(int context) override { return m_inner.Close(context); }

 private:
  // The package a message belongs to, and its piece's sequence number (-1: not data).
  static bool Identify(const std::uint8_t* message, int length, std::int64_t* package, std::int64_t* sequence) {
    if (g_passThrough) {
      if (length < static_cast<int>(sizeof(Stamp))) return false;
      Stamp stamp;
      std::memcpy(&stamp, message, sizeof stamp);
      *package = stamp.number;
      *sequence = -1;
      return true;
    }
    if (length <= static_cast<int>(tessel::kHeaderSize)) return false;
    const tessel::PieceHeader h = tessel::PieceHeader::Read(message);
    if (h.cmd != tessel::kCmdData) return false;
    *package = h.packageN;
    *sequence = h.sequenceN;
    return true;
  }
  static void OnWire(const std::uint8_t* message, int length) {
    std::int64_t package;
    std::int64_t sequence;
    if (!Identify(message, length, &package, &sequence)) return;
    const std::int64_t now = NowNs();
    PackageTimes& times = g_packages[SlotOf(package)];
    std::int64_t expected = 0;
    times.firstWire.compare_exchange_strong(expected, now, std::memory_order_relaxed);
    times.lastWire.store(now, std::memory_order_relaxed);
    if (sequence >= 0) g_pieceSentAt[static_cast<std::size_t>(sequence) % kPieceSlots].store(now, std::memory_order_relaxed);
  }
  static void OnArrival(const std::uint8_t* message, int length) {
    std::int64_t package;
    std::int64_t sequence;
    if (!Identify(message, length, &package, &sequence)) return;
    const std::int64_t now = NowNs();
    g_packages[SlotOf(package)].lastArrival.store(now, std::memory_order_relaxed);
    if (!g_timeLateness) return;
    const std::int64_t sentAt = sequence >= 0
                                    ? g_pieceSentAt[static_cast<std::size_t>(sequence) % kPieceSlots].load()
                                    : g_packages[SlotOf(package)].lastWire.load();
    std::lock_guard lock(g_mutex);
    if (g_measuring && g_lateMs.size() < g_lateMs.capacity())
      g_lateMs.push_back(static_cast<double>(now - sentAt - g_delayNs) / 1e6);
  }

  ITransport& m_inner;
  const bool m_sendingSide;
};

int OnPackage(const void* data, int length, int) {
  const std::int64_t now = NowNs();
  if (length < static_cast<int>(sizeof(Stamp))) return 0;
  Stamp stamp;
  std::memcpy(&stamp, data, sizeof stamp);
  PackageTimes& times = g_packages[SlotOf(stamp.number)];
  const std::int64_t firstWire = times.firstWire.exchange(0);
  const std::int64_t lastWire = times.lastWire.exchange(0);
  const std::int64_t lastArrival = times.lastArrival.exchange(0);
  const auto ms = [](std::int64_t ns) { return static_cast<double>(ns) / 1e6; };
  const Sample sample{ms(now - stamp.sentAt), ms(firstWire - stamp.sentAt), ms(lastWire - firstWire),
                      ms(lastArrival - lastWire), ms(now - lastArrival)};
  std::lock_guard lock(g_mutex);
  ++g_delivered;
  if (g_measuring && g_samples.size() < g_samples.capacity()) g_samples.push_back(sample);
  return 0;
}

std::uint64_t Delivered() {
  std::lock_guard lock(g_mutex);
  return g_delivered;
}

void StampPackage(std::vector<std::uint8_t>& package, std::int64_t number) {
  const Stamp stamp{NowNs(), number};
  std::memcpy(package.data(), &stamp, sizeof stamp);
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

// The p-th percentile of sorted values.
double Percentile(const std::vector<double>& sorted, int p) {
  return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * static_cast<std::size_t>(p) / 100)];
}

void ReportSplit(benchmark::State& state, std::vector<Sample> samples, const std::vector<double>& late) {
  if (samples.empty()) return;
  const auto stage = [&](double Sample::*field) {
    std::vector<double> values;
    values.reserve(samples.size());
    for (const Sample& s : samples) values.push_back(s.*field);
    std::sort(values.begin(), values.end());
    return Percentile(values, 99);
  };
  state.counters["q99_queue"] = stage(&Sample::queue);
  state.counters["q99_spread"] = stage(&Sample::spread);
  state.counters["q99_wire"] = stage(&Sample::wire);
  state.counters["q99_held"] = stage(&Sample::held);
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.total < b.total; });
  const std::size_t from = std::min(samples.size() - 1, samples.size() * 99 / 100);
  Sample tail{};
  for (std::size_t i = from; i < samples.size(); ++i) {
    tail.queue += samples[i].queue;
    tail.spread += samples[i].spread;
    tail.wire += samples[i].wire;
    tail.held += samples[i].held;
  }
  const double count = static_cast<double>(samples.size() - from);
  state.counters["tail_queue"] = tail.queue / count;
  state.counters["tail_spread"] = tail.spread / count;
  state.counters["tail_wire"] = tail.wire / count;
  state.counters["tail_held"] = tail.held / count;
  if (!late.empty()) {
    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    state.counters["late_p50"] = Percentile(sorted, 50);
    state.counters["late_p99"] = Percentile(sorted, 99);
  }
}

void Run(benchmark::State& state, bool paced) {
  const Pairing pairing = kPairings[state.range(0)];
  const int packageSize = paced ? 4000 : 10368;
  const auto warmUp = paced ? std::chrono::seconds(g_pacedWarmUpSeconds) : std::chrono::seconds(3);
  const auto window = paced ? std::chrono::seconds(g_pacedWindowSeconds) : std::chrono::seconds(4);
  for (auto _ : state) {
    const testing_support::PipeConditions link = LinkOf(state);
    testing_support::MessagePipe pipe(link);
    pipe.ReserveMessages(4096);
    g_passThrough = pairing.passThrough;
    g_delayNs = std::chrono::duration_cast<std::chrono::nanoseconds>(link.delay).count();
    g_timeLateness = link.bitsPerSecond == 0;
    for (PackageTimes& times : g_packages) {
      times.firstWire = 0;
      times.lastWire = 0;
      times.lastArrival = 0;
    }
    TimedEnd senderEnd(pipe.End(0), true);
    TimedEnd receiverEnd(pipe.End(1), false);
    CProtocol* sender;
    CProtocol* receiver;
    tessel::CSteadyProtocol steadySender(nullptr, &senderEnd, 1, Mode(pairing.senderFast));
    tessel::CSteadyProtocol steadyReceiver(&OnPackage, &receiverEnd, 2, Mode(pairing.receiverFast));
    tessel::CTcpProtocol tcpSender(nullptr, &senderEnd, 1);
    tessel::CTcpProtocol tcpReceiver(&OnPackage, &receiverEnd, 2);
    if (pairing.passThrough) {
      sender = &tcpSender;
      receiver = &tcpReceiver;
    } else {
      sender = &steadySender;
      receiver = &steadyReceiver;
    }
    {
      std::lock_guard lock(g_mutex);
      g_samples.clear();
      g_samples.reserve(1 << 20);
      g_lateMs.clear();
      g_lateMs.reserve(g_latencySplit ? 1 << 21 : 0);
      g_delivered = 0;
    }
    sender->Start();
    receiver->Start();
    std::atomic<bool> producing{true};
    std::thread producer([&] {
      std::vector<std::uint8_t> package(static_cast<std::size_t>(packageSize), 0x42);
      auto next = Clock::now();
      for (std::int64_t number = 0; producing.load(); ++number) {
        if (paced) {
          std::this_thread::sleep_until(next);
          next += std::chrono::milliseconds(10);
        }
        StampPackage(package, number);
        // The TCP kind refuses nothing; the steady kind's -1 is a full queue.
        while (producing.load() && sender->Send(package.data(), packageSize, 0) != 0)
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
    g_tracing = g_traceAllocs;
    const auto begin = Clock::now();
    std::this_thread::sleep_for(window);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    g_tracing = false;
    {
      std::lock_guard lock(g_mutex);
      g_measuring = false;
    }
    const double cpuSeconds = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    const std::uint64_t allocations = g_allocations.load() - allocationsBefore;
    const double packages = static_cast<double>(Delivered() - deliveredBefore);
    producing = false;
    producer.join();
    sender->Stop();
    receiver->Stop();

    std::vector<Sample> samples;
    std::vector<double> late;
    {
      std::lock_guard lock(g_mutex);
      samples = g_samples;
      late = g_lateMs;
    }
    std::vector<double> latencies;
    for (const Sample& s : samples) latencies.push_back(s.total);
    std::sort(latencies.begin(), latencies.end());
    const double megabytes = packages * packageSize / 1e6;
    state.counters["MB/s"] = megabytes / seconds;
    state.counters["allocs/pkg"] = packages > 0 ? static_cast<double>(allocations) / packages : 0;
    state.counters["cpu_ms/MB"] = megabytes > 0 ? cpuSeconds * 1000 / megabytes : 0;
    state.counters["line_drops"] = static_cast<double>(pipe.QueueDrops(0));
    if (paced) {
      state.counters["p50_ms"] = Percentile(latencies, 50);
      state.counters["p99_ms"] = Percentile(latencies, 99);
      if (g_latencySplit) ReportSplit(state, samples, late);
    }
    if (g_traceAllocs)
      PrintAllocationSites(std::string(paced ? "paced" : "goodput") + " pair " + std::to_string(state.range(0)) +
                           ", " + std::to_string(state.range(1)) + " ms, " + std::to_string(state.range(2)) +
                           " % loss, " + std::to_string(state.range(3)) + " Mbit/s");
  }
}

void BM_Goodput(benchmark::State& state) { Run(state, false); }
void BM_PacedLatency(benchmark::State& state) { Run(state, true); }

void Links(benchmark::internal::Benchmark* b, std::vector<std::int64_t> pairs) {
  b->ArgNames({"pair", "delay_ms", "loss%", "mbit"})
      ->ArgsProduct({std::move(pairs), {1, 20}, {0, 1, 2, 5}, {0, 50}})
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kSecond);
}
// ---- Flows sharing a bottleneck ----

double Jain(const std::vector<double>& x) {
  double sum = 0;
  double squares = 0;
  for (const double v : x) {
    sum += v;
    squares += v * v;
  }
  return squares > 0 ? sum * sum / (static_cast<double>(x.size()) * squares) : 0;
}

enum class Kind { Fast, Original, Reno };

std::unique_ptr<bench::Flow> MakeFlow(Kind kind, int slot, const bench::FlowLink& link) {
  switch (kind) {
    case Kind::Fast:
      return bench::MakeTesselFlow(slot, true, true, link);
    case Kind::Original:
      return bench::MakeTesselFlow(slot, false, false, link);
    case Kind::Reno:
      break;
  }
  return bench::MakeRenoFlow(link);
}

struct FlowPairing {
  Kind first;
  Kind second;
  bool alone;
};
constexpr FlowPairing kFlowPairings[] = {
    {Kind::Fast, Kind::Fast, false},     {Kind::Fast, Kind::Original, false}, {Kind::Fast, Kind::Reno, false},
    {Kind::Original, Kind::Original, false}, {Kind::Reno, Kind::Reno, false}, {Kind::Fast, Kind::Fast, true},
    {Kind::Original, Kind::Original, true}, {Kind::Reno, Kind::Reno, true}};

constexpr double kLineBytesPerSecond = 50e6 / 8;

void BM_SharedBottleneck(benchmark::State& state) {
  const FlowPairing pairing = kFlowPairings[state.range(0)];
  const auto seconds = std::chrono::seconds(15);
  for (auto _ : state) {
    const auto forward = std::make_shared<testing_support::SharedLine>(50'000'000, 256 * 1024);
    const auto reverse = std::make_shared<testing_support::SharedLine>(50'000'000, 256 * 1024);
    std::vector<std::unique_ptr<bench::Flow>> flows;
    for (int i = 0; i < (pairing.alone ? 1 : 2); ++i) {
      bench::FlowLink link;
      link.delay = std::chrono::milliseconds(state.range(1));
      link.loss = static_cast<double>(state.range(2)) / 100.0;
      link.forward = forward;
      link.reverse = reverse;
      link.seed = static_cast<std::uint32_t>(21 + i);
      flows.push_back(MakeFlow(i == 0 ? pairing.first : pairing.second, i, link));
    }
    const auto begin = Clock::now();
    for (auto& flow : flows) flow->Start();
    std::this_thread::sleep_for(seconds);
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    std::vector<double> goodput;
    for (auto& flow : flows) goodput.push_back(static_cast<double>(flow->Record().Bytes()) / 1e6 / elapsed);
    for (auto& flow : flows) flow->Stop();
    for (std::size_t i = 0; i < flows.size(); ++i) {
      const std::string n = std::to_string(i);
      std::vector<double> latencies = flows[i]->Record().LatenciesMs();
      std::sort(latencies.begin(), latencies.end());
      state.counters["mbs" + n] = goodput[i];
      state.counters["p50_" + n] = Percentile(latencies, 50);
      state.counters["p99_" + n] = Percentile(latencies, 99);
      state.counters["drops" + n] = static_cast<double>(flows[i]->Drops());
    }
    state.counters["jain"] = Jain(goodput);
  }
}

void BM_FastStart(benchmark::State& state) {
  const auto seconds = std::chrono::seconds(5);
  for (auto _ : state) {
    bench::FlowLink link;
    link.delay = std::chrono::milliseconds(state.range(0));
    link.loss = static_cast<double>(state.range(1)) / 100.0;
    link.forward = std::make_shared<testing_support::SharedLine>(50'000'000, 256 * 1024);
    link.reverse = std::make_shared<testing_support::SharedLine>(50'000'000, 256 * 1024);
    link.seed = 11;
    auto flow = bench::MakeTesselFlow(0, true, true, link);
    const auto begin = Clock::now();
    flow->Start();
    std::this_thread::sleep_for(seconds);
    flow->Stop();
    const auto points = flow->Record().Points();
    const auto bytesBy = [&](Clock::time_point at) {
      std::uint64_t bytes = 0;
      for (const auto& point : points) {
        if (point.at > at) break;
        bytes = point.bytes;
      }
      return static_cast<double>(bytes);
    };
    for (const int s : {1, 2, 5})
      state.counters["mbs_first" + std::to_string(s) + "s"] = bytesBy(begin + std::chrono::seconds(s)) / 1e6 / s;
    // The first moment the last 250 ms carried 90 % of the line rate.
    constexpr auto kSpan = std::chrono::milliseconds(250);
    double t90 = -1;
    std::size_t from = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      while (points[from].at < points[i].at - kSpan) ++from;
      if (points[i].at - begin < kSpan) continue;
      const double inSpan = static_cast<double>(points[i].bytes - (from > 0 ? points[from - 1].bytes : 0));
      if (inSpan / std::chrono::duration<double>(kSpan).count() >= 0.9 * kLineBytesPerSecond) {
        t90 = std::chrono::duration<double, std::milli>(points[i].at - begin).count();
        break;
      }
    }
    state.counters["t90_ms"] = t90;
    state.counters["line_drops"] = static_cast<double>(flow->Drops());
  }
}

BENCHMARK(BM_Goodput)->Apply([](benchmark::internal::Benchmark* b) { Links(b, {0, 1, 2, 3}); });
BENCHMARK(BM_PacedLatency)->Apply([](benchmark::internal::Benchmark* b) { Links(b, {0, 1, 2, 3, 4}); });
BENCHMARK(BM_SharedBottleneck)
    ->ArgNames({"flows", "delay_ms", "loss%"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1, 20}, {0}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_FastStart)
    ->ArgNames({"delay_ms", "loss%"})
    ->ArgsProduct({{1, 20}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// Takes this benchmark's own options out of the arguments.
void ParseOwnOptions(int* argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--paced_warmup_s=", 0) == 0) {
      g_pacedWarmUpSeconds = std::max(0, std::atoi(arg.c_str() + 17));
    } else if (arg.rfind("--paced_window_s=", 0) == 0) {
      g_pacedWindowSeconds = std::max(1, std::atoi(arg.c_str() + 17));
    } else if (arg == "--latency_split") {
      g_latencySplit = true;
    } else if (arg == "--trace_allocs") {
      g_traceAllocs = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  argv[kept] = nullptr;
}

}  // namespace

// Counting every heap allocation of the process, operator new (which calls malloc) and
// the block pools' own calls alike.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* malloc(std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  RecordAllocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  RecordAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  RecordAllocation();
  return __libc_realloc(p, size);
}
}

int main(int argc, char** argv) {
  ParseOwnOptions(&argc, argv);
  // The link model delivers by timed waits: with the default timer slack (50 us) every
  // message would arrive up to that much late, which a network delivering on time does
  // not do. Every thread of the process inherits this.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  if (g_traceAllocs) {
    // The first backtrace loads the unwinder, which allocates: before any hook runs.
    void* frames[4];
    backtrace(frames, 4);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
