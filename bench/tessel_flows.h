// Flows for the shared-bottleneck benchmarks: each streams as fast as it may over a
// MessagePipe of its own whose two directions go through lines shared with the other
// flows, and records what its receiving side got in order.
//
//   TesselFlow: two steady protocol objects (either in the fast mode or as a peer
//     without the flag), 10,368-byte packages.
//   RenoFlow: the loss-based stand-in, TCP Reno with selective acknowledgements over
//     876-byte messages acknowledged one by one (slow start, one message more per
//     window, half the window once per loss episode, a doubling retransmission timer).
//
// Threads: each flow runs its own; the benchmark thread starts and stops them and reads
// the records.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tessel/steady_protocol.h"
#include "testing/message_pipe.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// What a flow's receiving side delivered in order.
class FlowRecord {
 public:
  FlowRecord();
  // On the flow's receiving thread: bytes delivered now, of a unit first sent at sentAt.
  void Add(std::uint64_t bytes, Clock::time_point sentAt);
  struct Point {
    Clock::time_point at;
    std::uint64_t bytes;  // delivered so far
  };
  // Copies, for the benchmark thread.
  std::vector<Point> Points();
  std::vector<double> LatenciesMs();
  std::uint64_t Bytes();

 private:
  std::mutex m_mutex;  // the receiving thread appends, the benchmark thread reads
  std::uint64_t m_bytes = 0;
  std::vector<Point> m_points;       // reserved: appended while capacity lasts
  std::vector<double> m_latencies;   // likewise
};

struct FlowLink {
  std::chrono::microseconds delay{0};
  double loss = 0;
  std::shared_ptr<testing_support::SharedLine> forward;  // data
  std::shared_ptr<testing_support::SharedLine> reverse;  // acknowledgements
  std::uint32_t seed = 1;
};

class Flow {
 public:
  virtual ~Flow() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  FlowRecord& Record() { return m_record; }
  // Messages of this flow that the shared lines dropped, data direction.
  virtual std::uint64_t Drops() = 0;

 protected:
  FlowRecord m_record;
};

// Flow slot: the receive callbacks have no context, so each slot has its own.
std::unique_ptr<Flow> MakeTesselFlow(int slot, bool senderFast, bool receiverFast, const FlowLink& link);
std::unique_ptr<Flow> MakeRenoFlow(const FlowLink& link);
inline constexpr int kFlowSlots = 4;

}  // namespace bench
