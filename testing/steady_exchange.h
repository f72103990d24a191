// Test-only: two steady protocol objects over one MessagePipe exchanging packages in
// both directions at once, each side checking that the other's packages arrive intact
// and in order; and what a test needs around that (a receiving record per object,
// reproducible package contents, the objects' state for a failure message).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tessel/steady_protocol.h"
#include "testing/message_pipe.h"

namespace testing_support {

// What one side received, in order; filled on the protocol's receiving thread.
class Received {
 public:
  void Add(const void* data, int length);
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<std::vector<std::uint8_t>> Take();

 private:
  std::mutex m_mutex;  // guards m_packages: written by a protocol thread, read by the test
  std::condition_variable m_changed;
  std::vector<std::vector<std::uint8_t>> m_packages;
};

// The receive callbacks are plain functions without a context: each protocol object
// gets a slot of its own, and a function per slot that records into g_received[slot].
inline constexpr int kReceiveSlots = 64;
extern Received* g_received[kReceiveSlots];
RecvCallback ReceiveSlot(int slot);

std::vector<std::uint8_t> PackageOf(int size, int seed);
// The state of a protocol object, for a failure's message.
std::string Describe(tessel::CSteadyProtocol& protocol);

struct ExchangeSides {
  tessel::SteadyOptions side0;
  tessel::SteadyOptions side1;
};

// Two objects (built with the options) exchange the packages of every size from first
// in steps of stride up to 10,368 bytes. Receive slots slot and slot + 1. Empty on
// success, else what failed.
std::string ExchangeSizes(const PipeConditions& conditions, int slot, int first, int stride,
                          std::chrono::seconds timeout, const ExchangeSides& sides = {});

// Every size 1..10,368 in both directions, split over `pairs` pairs of objects run side
// by side, pair k over a pipe of its own (seed + k) taking sizes 1 + k, 1 + k + pairs, ...
// Uses receive slots 0 .. 2 * pairs - 1.
std::string ExchangeEverySizeInPairs(const PipeConditions& conditions, int pairs, std::chrono::seconds timeout,
                                     const ExchangeSides& sides = {});

}  // namespace testing_support
