/*
 * Runs two protocol objects against each other over one pipe and compares what arrives with what
 * was sent. Packages are computed from size and sender, so the receiving side can rebuild the
 * expected bytes without sharing data with the sender. Arrivals come through a plain callback per
 * slot, which finds its record in g_received; the test's thread then waits on that record. A
 * failure travels back as text, with the state of both objects, and an empty string means success.
 */
#include "testing/steady_exchange.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace testing_support {

// Copies the bytes, so the record does not depend on the caller's buffer after the callback
// returns.
void Received::Add(const void* data, int length) {
  std::lock_guard lock(m_mutex);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  m_packages.emplace_back(bytes, bytes + length);
  m_changed.notify_all();
}

// Returns at once if enough packages are already there. The count is of all packages since the
// record was made, and a zero time-out merely checks it.
bool Received::WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_packages.size() >= count; });
}

// Returns a copy and leaves the record as it is, so later counts still include these packages.
std::vector<std::vector<std::uint8_t>> Received::Take() {
  std::lock_guard lock(m_mutex);
  return m_packages;
}

// Holds no ownership. An entry must be set before the protocol object using that slot can deliver,
// because the callback dereferences it unchecked.
Received* g_received[kReceiveSlots] = {};

namespace {

// The slot is a template argument because the callback's signature has no room for a context
// pointer.
template <int Slot>
int OnSlot(const void* data, int length, int) {
  g_received[Slot]->Add(data, length);
  return 0;
}
// Expands 0 to kReceiveSlots - 1 into one OnSlot function each, so that a slot known only at run
// time can select its function from a table.
template <int... Slots>
constexpr std::array<RecvCallback, sizeof...(Slots)> MakeCallbacks(std::integer_sequence<int, Slots...>) {
  return {&OnSlot<Slots>...};
}
constexpr auto kCallbacks = MakeCallbacks(std::make_integer_sequence<int, kReceiveSlots>{});

}  // namespace

// The slot must lie in 0 to kReceiveSlots - 1; the index is not checked.
RecvCallback ReceiveSlot(int slot) { return kCallbacks[static_cast<std::size_t>(slot)]; }

// Each byte is the low eight bits of the sum: size 3 with seed 1 gives 10, 41, 72. Size and seed
// both enter, so the same position differs between neighbouring sizes and between the two senders.
std::vector<std::uint8_t> PackageOf(int size, int seed) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 31 + seed * 7 + size);
  return data;
}

std::string Describe(tessel::CSteadyProtocol& protocol) {
  const auto s = protocol.Sender().Snapshot();
  return "window " + std::to_string(s.window) + ", ConfirmSN " + std::to_string(s.confirmSN) + ", next " +
         std::to_string(s.next) + ", limit " + std::to_string(s.limit) + ", LastAck " + std::to_string(s.lastAck) +
         ", SameAckCnt " + std::to_string(s.sameAckCnt) + ", created " + std::to_string(s.sequenceCounter) +
         ", listed " + std::to_string(s.listed) + ", fast " + std::to_string(s.fast) + ", pipe " +
         std::to_string(s.pipe) + ", held " + std::to_string(s.held) + ", mode " + std::to_string(s.mode) +
         ", rtt least/standing/smoothed " + std::to_string(s.minRttUs) + "/" + std::to_string(s.standingUs) + "/" +
         std::to_string(s.srttUs) + " us, rto " + std::to_string(s.rtoUs) + " us; receiver expects " +
         std::to_string(protocol.Receiver().NextExpected());
}

std::string ExchangeSizes(const PipeConditions& conditions, int slot, int first, int stride,
                          std::chrono::seconds timeout, const ExchangeSides& options) {
  using namespace std::chrono_literals;
  MessagePipe pipe(conditions);
  // Declared before the protocol objects and so destroyed after them, as is the pipe, because the
  // callbacks write here while the objects run.
  Received received[2];
  g_received[slot] = &received[0];
  g_received[slot + 1] = &received[1];
  tessel::CSteadyProtocol side0(ReceiveSlot(slot), &pipe.End(0), 10, options.side0);
  tessel::CSteadyProtocol side1(ReceiveSlot(slot + 1), &pipe.End(1), 11, options.side1);
  tessel::CSteadyProtocol* sides[2] = {&side0, &side1};
  side0.Start();
  side1.Start();
  std::vector<int> sizes;
  // With first 2 and stride 4 this gives 2, 6, 10 and so on, never above kMaxPackage.
  for (int size = first; size <= static_cast<int>(tessel::kMaxPackage); size += stride) sizes.push_back(size);
  // Everything, queueing included, within the time-out: a stalled exchange must end
  // with its state in the failure, not hang until the test runner kills it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::atomic<bool> late{false};
  const auto sendAll = [&](int from) {
    for (const int size : sizes) {
      const auto data = PackageOf(size, from);
      // A result of -1 is retried after a millisecond until the deadline. Both sending threads may
      // set late, hence the atomic.
      while (sides[from]->Send(data.data(), size, 0) == -1) {
        if (std::chrono::steady_clock::now() > deadline) {
          late = true;
          return;
        }
        std::this_thread::sleep_for(1ms);
      }
    }
  };
  // Side 1 sends from a second thread while this one sends for side 0, so both directions are
  // loaded together. The join comes before late is evaluated.
  std::thread other(sendAll, 1);
  sendAll(0);
  other.join();
  std::string failure;
  for (int side = 0; side < 2 && failure.empty(); ++side) {
    // Both sides share what sending left of the time-out: 45 of 60 seconds used leaves 15. Past
    // the deadline it is clamped to zero, and packages already there still count.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (late || !received[side].WaitFor(sizes.size(), std::max(left, std::chrono::milliseconds(0)))) {
      failure = "side " + std::to_string(side) + " received " + std::to_string(received[side].Take().size()) +
                " of " + std::to_string(sizes.size()) + "; side 0: " + Describe(side0) + "; side 1: " + Describe(side1);
      break;
    }
    const auto packages = received[side].Take();
    // WaitFor is also satisfied by more packages than asked for, so a duplicate shows up only
    // here.
    if (packages.size() != sizes.size()) failure = "side " + std::to_string(side) + ": more packages than sent";
    for (std::size_t i = 0; i < sizes.size() && failure.empty(); ++i) {
      // Side 0 received what side 1 sent and the reverse, so the seed is the other side's number.
      if (packages[i] != PackageOf(sizes[i], 1 - side))
        failure = "side " + std::to_string(side) + ": package " + std::to_string(i) + " wrong";
    }
  }
  // Failures leave the loop instead of returning, so both objects are stopped on every outcome.
  side0.Stop();
  side1.Stop();
  return failure;
}

std::string ExchangeEverySizeInPairs(const PipeConditions& conditions, int pairs, std::chrono::seconds timeout,
                                     const ExchangeSides& sides) {
  std::vector<std::thread> threads;
  std::mutex mutex;  // guards failures, written by the pairs' threads
  std::string failures;
  for (int pair = 0; pair < pairs; ++pair) {
    // The pair number is captured by value because the loop goes on changing it. The rest is by
    // reference, which holds because all threads are joined before this function returns.
    threads.emplace_back([&, pair] {
      PipeConditions own = conditions;
      own.seed = conditions.seed + static_cast<std::uint32_t>(pair);
      // With 4 pairs, pair 1 uses slots 2 and 3 and sizes 2, 6, 10 and so on. Two slots per pair
      // limit pairs to half of kReceiveSlots.
      std::string failure = ExchangeSizes(own, 2 * pair, 1 + pair, pairs, timeout, sides);
      std::lock_guard lock(mutex);
      if (!failure.empty()) failures += "pair " + std::to_string(pair) + ": " + failure + "\n";
    });
  }
  for (auto& thread : threads) thread.join();
  return failures;
}

}  // namespace testing_support
