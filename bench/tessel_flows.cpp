/*
 * Runs two kinds of competing sender over an emulated link and logs what arrives in order at the
 * far end. In both flows a sending thread puts the time of first sending at a fixed place in the
 * data, the receiving side reads it back, and FlowRecord::Add turns it into a running byte count
 * and a latency. The steady protocol flow leaves recovery to the protocol objects, while the Reno
 * flow does its own loss detection, window and timer in SendLoop, fed by the acknowledgements that
 * Receive sends back. Setup belongs in the constructors, before Start; Stop clears m_running,
 * which does not go back to true, so a flow runs once.
 */
#include "bench/tessel_flows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "tessel/piece_header.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// Times cross the link as a plain 64-bit count. Sender and receiver live in one process and read
// the same steady clock, so subtracting the two gives a true one-way latency.
std::int64_t Nanoseconds(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}
Clock::time_point FromNanoseconds(std::int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

testing_support::PipeConditions ConditionsOf(const FlowLink& link) {
  testing_support::PipeConditions conditions;
  conditions.delay = link.delay;
  conditions.loss = link.loss;
  conditions.seed = link.seed;
  return conditions;
}

// ---- The steady protocol ----

FlowRecord* g_slots[kFlowSlots];

// The template argument fixes at compile time which record a callback writes to. The constructor
// of the flow fills g_slots before Start, so the pointer is set when packages begin to come. A
// package under 8 bytes leaves sentAt at zero, the clock's epoch.
template <int Slot>
int OnPackage(const void* data, int length, int) {
  std::int64_t sentAt = 0;
  if (length >= static_cast<int>(sizeof sentAt)) std::memcpy(&sentAt, data, sizeof sentAt);
  g_slots[Slot]->Add(static_cast<std::uint64_t>(length), FromNanoseconds(sentAt));
  return 0;
}
constexpr RecvCallback kCallbacks[kFlowSlots] = {&OnPackage<0>, &OnPackage<1>, &OnPackage<2>, &OnPackage<3>};

tessel::SteadyOptions Mode(bool fast) {
  tessel::SteadyOptions options;
  options.fast = fast;
  return options;
}

class TesselFlow final : public Flow {
 public:
  // The slot indexes both tables and must lie in 0 to 3. Two live flows may not share one, since
  // the later would take over the record pointer of the earlier.
  TesselFlow(int slot, bool senderFast, bool receiverFast, const FlowLink& link)
      : m_pipe(ConditionsOf(link)),
        m_sender(nullptr, &m_pipe.End(0), 1, Mode(senderFast)),
        m_receiver(kCallbacks[slot], &m_pipe.End(1), 2, Mode(receiverFast)) {
    g_slots[slot] = &m_record;
    m_pipe.UseLine(0, link.forward);
    m_pipe.UseLine(1, link.reverse);
    m_pipe.ReserveMessages(4096);
  }
  // Stop has to run here, while the members still exist: destroying a std::thread that is still
  // joinable ends the program.
  ~TesselFlow() override { Stop(); }

  void Start() override {
    m_sender.Start();
    m_receiver.Start();
    m_producer = std::thread([this] {
      std::vector<std::uint8_t> package(tessel::kMaxPackage, 0x42);
      while (m_running.load()) {
        const std::int64_t now = Nanoseconds(Clock::now());
        std::memcpy(package.data(), &now, sizeof now);
        // The package keeps its time stamp through the retries, so time spent waiting for the
        // sender to accept it counts as latency. Testing m_running here too lets Stop get through
        // while Send keeps refusing.
        while (m_running.load() && m_sender.Send(package.data(), static_cast<int>(package.size()), 0) != 0)
          std::this_thread::sleep_for(200us);
      }
    });
  }
  void Stop() override {
    m_running = false;
    // The producer is joined first, so that it can't call Send on a stopped sender.
    if (m_producer.joinable()) m_producer.join();
    m_sender.Stop();
    m_receiver.Stop();
  }
  std::uint64_t Drops() override { return m_pipe.QueueDrops(0); }

 private:
  // Declared before the protocol objects, and so destroyed after them, because they hold pointers
  // to its ends.
  testing_support::MessagePipe m_pipe;
  tessel::CSteadyProtocol m_sender;
  tessel::CSteadyProtocol m_receiver;
  std::atomic<bool> m_running{true};
  std::thread m_producer;
};

// ---- The loss-based stand-in ----

// TCP Reno with selective acknowledgements, as every TCP of today runs it: each message
// is acknowledged with the cumulative number and the one that arrived; a message with
// three arrived beyond it is lost (forward acknowledgement), the window halves once per
// loss episode and the lost messages go again as the window allows; slow start, then
// one message more per window; a retransmission timer (200 ms at least, doubled on each
// expiry) that takes everything out as lost and restarts from one message.
class RenoFlow final : public Flow {
 public:
  explicit RenoFlow(const FlowLink& link) : m_pipe(ConditionsOf(link)) {
    m_pipe.UseLine(0, link.forward);
    m_pipe.UseLine(1, link.reverse);
    m_pipe.ReserveMessages(4096);
  }
  ~RenoFlow() override { Stop(); }

  void Start() override {
    m_receiverThread = std::thread([this] { Receive(); });
    m_senderThread = std::thread([this] { SendLoop(); });
  }
  void Stop() override {
    m_running = false;
    if (m_senderThread.joinable()) m_senderThread.join();
    if (m_receiverThread.joinable()) m_receiverThread.join();
  }
  std::uint64_t Drops() override { return m_pipe.QueueDrops(0); }

 private:
  // A message: sequence number, first send time, padding to the size of a full piece.
  static constexpr int kMessage = static_cast<int>(tessel::kHeaderSize + tessel::kMaxPayload);
  static constexpr std::uint64_t kPayload = tessel::kMaxPayload;
  static constexpr std::uint32_t kSlots = 1 << 16;  // messages either side holds ahead
  struct Ack {
    std::uint32_t next;     // every message below it has arrived
    std::uint32_t arrived;  // the one that made this acknowledgement go
  };

  // Parks early messages by slot and delivers each run that becomes complete. With next at 5,
  // message 7 is held and answered {5, 7}; 5 then gives {6, 5}; 6 releases 6 and 7 together and
  // gives {8, 6}.
  void Receive() {
    std::vector<std::uint32_t> held(kSlots, 0);  // sequence + 1 of what a slot holds
    std::vector<std::int64_t> sentAt(kSlots, 0);
    std::array<std::uint8_t, kMessage> message{};
    Ack ack{0, 0};
    ITransport& end = m_pipe.End(1);
    while (m_running.load()) {
      if (end.Recv(0, message.data(), kMessage, 50) != kMessage) continue;
      std::memcpy(&ack.arrived, message.data(), 4);
      // Unsigned distance: with next at 5, a repeat of 3 wraps to 4294967294 and is not stored. It
      // is still acknowledged below, which tells the sender the cumulative number again if earlier
      // acknowledgements were lost.
      if (ack.arrived - ack.next < kSlots) {
        // Storing the sequence plus one keeps an empty slot, zero, from passing for message 0.
        held[ack.arrived % kSlots] = ack.arrived + 1;
        std::memcpy(&sentAt[ack.arrived % kSlots], message.data() + 4, 8);
      }
      while (held[ack.next % kSlots] == ack.next + 1) {
        m_record.Add(kPayload, FromNanoseconds(sentAt[ack.next % kSlots]));
        ++ack.next;
      }
      end.Send(0, &ack, sizeof ack);
    }
  }

  enum State : std::uint8_t { kOut = 1, kArrived, kLost };

  void Transmit(std::uint32_t sequence, Clock::time_point now) {
    std::array<std::uint8_t, kMessage> message{};
    std::int64_t& first = m_firstSent[sequence % kSlots];
    // Only a first sending sets the time. A resend carries the old one, so the recorded latency
    // includes the recovery.
    if (sequence >= m_sentEnd) {
      first = Nanoseconds(now);
      m_sentEnd = sequence + 1;
    }
    std::memcpy(message.data(), &sequence, 4);
    std::memcpy(message.data() + 4, &first, 8);
    m_pipe.End(0).Send(0, message.data(), kMessage);
  }

  void SendLoop() {
    std::vector<State> state(kSlots, State{});
    std::vector<std::uint32_t> lost;  // to send again, oldest first
    lost.reserve(kSlots);
    std::size_t lostAt = 0;
    double cwnd = 10;
    double ssthresh = 1e9;
    std::uint32_t una = 0;        // every message below has arrived
    std::uint32_t nxt = 0;        // next new message
    std::uint32_t forward = 0;    // one past the highest arrived
    std::uint32_t scanned = 0;    // messages below it are arrived, lost or out again
    std::uint32_t pipe = 0;       // out and neither arrived nor lost
    std::uint32_t recover = 0;    // the loss episode ends once everything below arrived
    bool recovering = false;
    auto rto = std::chrono::duration<double>(1.0);
    double srtt = 0;
    double rttvar = 0;
    bool timing = false;
    std::uint32_t timed = 0;
    Clock::time_point timedAt{};
    Clock::time_point deadline = Clock::time_point::max();
    ITransport& end = m_pipe.End(0);
    // With nothing outstanding the timer is off, shown by the largest time point.
    const auto arm = [&](Clock::time_point now) {
      deadline = una == nxt ? Clock::time_point::max() : now + std::chrono::duration_cast<Clock::duration>(rto);
    };
    const auto markLost = [&](std::uint32_t sequence) {
      if (state[sequence % kSlots] == kOut) --pipe;
      state[sequence % kSlots] = kLost;
      lost.push_back(sequence);
    };
    while (m_running.load()) {
      Clock::time_point now = Clock::now();
      while (pipe < static_cast<std::uint32_t>(cwnd)) {
        while (lostAt < lost.size() && state[lost[lostAt] % kSlots] != kLost) ++lostAt;
        std::uint32_t sequence;
        if (lostAt < lost.size()) {
          sequence = lost[lostAt++];
          timing = false;  // Karn: nothing timed across a resend
        } else if (nxt - una < kSlots / 2) {
          sequence = nxt++;
          if (!timing) {
            timing = true;
            timed = sequence;
            timedAt = now;
          }
        } else {
          break;
        }
        state[sequence % kSlots] = kOut;
        ++pipe;
        Transmit(sequence, now);
        // Arms only a timer that is off; otherwise steady sending would keep pushing the deadline
        // away.
        if (deadline == Clock::time_point::max()) arm(now);
      }
      if (lostAt == lost.size()) {
        lost.clear();
        lostAt = 0;
      }
      // The wait is capped at 10 ms so that Stop is noticed soon, and kept to at least 1 ms when
      // the deadline is near or past.
      const auto wait = std::min<Clock::duration>(10ms, deadline - now);
      Ack ack{};
      const int n = end.Recv(0, &ack, sizeof ack,
                             static_cast<int>(std::max<std::int64_t>(
                                 1, std::chrono::ceil<std::chrono::milliseconds>(wait).count())));
      now = Clock::now();
      // Accepts cumulative numbers from una to nxt. With una 10 and nxt 30, a late 9 wraps to
      // 4294967295, above 20, and is ignored.
      if (n == static_cast<int>(sizeof ack) && ack.next - una <= nxt - una) {
        std::uint32_t arrivedNow = 0;
        const auto arrive = [&](std::uint32_t sequence) {
          State& s = state[sequence % kSlots];
          if (s == kArrived) return;
          // A message marked lost has already left pipe, so only one still out is subtracted. Each
          // message counts once in arrivedNow, however many acknowledgements cover it.
          if (s == kOut) --pipe;
          s = kArrived;
          ++arrivedNow;
        };
        if (ack.arrived - una < nxt - una) arrive(ack.arrived);
        for (std::uint32_t sequence = una; sequence != ack.next; ++sequence) arrive(sequence);
        const bool advanced = ack.next != una;
        una = ack.next;
        if (ack.arrived + 1 - una <= nxt - una && ack.arrived + 1 - forward < kSlots / 2) forward = ack.arrived + 1;
        // The cumulative number can pass forward when acknowledgements went missing; the
        // difference then wraps and forward is pulled up to una.
        if (forward - una > nxt - una) forward = una;
        if (timing && una - timed - 1 < kSlots / 2) {
          const double sample = std::chrono::duration<double>(now - timedAt).count();
          if (srtt == 0) {
            srtt = sample;
            rttvar = sample / 2;
          } else {
            rttvar = 0.75 * rttvar + 0.25 * std::abs(srtt - sample);
            srtt = 0.875 * srtt + 0.125 * sample;
          }
          // A first sample of 50 ms gives 50 + 4 * 25 = 150 ms, so the 200 ms floor applies. A new
          // sample also replaces a doubled timeout.
          rto = std::chrono::duration<double>(std::max(0.2, srtt + 4 * rttvar));
          timing = false;
        }
        // Three arrived beyond a message that has not: it is lost.
        if (scanned - una > nxt - una) scanned = una;
        bool loss = false;
        // With forward at 8, message 7 has arrived. Message 4 gives 8 - 4 = 4 and is lost if still
        // out; 5 gives 3 and has to wait.
        for (; forward - scanned > 3 && scanned != nxt; ++scanned) {
          if (state[scanned % kSlots] == kOut) {
            markLost(scanned);
            loss = true;
          }
        }
        if (recovering && una - recover < kSlots / 2) recovering = false;
        if (loss && !recovering) {
          // Here pipe no longer counts the messages just marked lost: with 16 left, threshold and
          // window become 9. Until una reaches recover, further losses do not cut the window
          // again.
          ssthresh = std::max(pipe / 2.0 + 1, 2.0);
          cwnd = ssthresh;
          recovering = true;
          recover = nxt;
        } else if (!recovering) {
          // Below the threshold each arrival adds one message; above it, ten arrivals at a window
          // of 10 add about one in all.
          cwnd += cwnd < ssthresh ? arrivedNow : arrivedNow / cwnd;
        }
        if (advanced) arm(now);
      }
      if (now >= deadline) {
        for (std::uint32_t sequence = una; sequence != nxt; ++sequence)
          if (state[sequence % kSlots] == kOut) markLost(sequence);
        // Taken from the outstanding span, since marking everything lost has just emptied pipe.
        // The next transmission arms the timer again with the doubled timeout.
        ssthresh = std::max((nxt - una) / 2.0, 2.0);
        cwnd = 1;
        recovering = true;
        recover = nxt;
        timing = false;
        rto = std::min(rto * 2, std::chrono::duration<double>(60.0));
        deadline = Clock::time_point::max();
      }
    }
  }

  testing_support::MessagePipe m_pipe;
  std::atomic<bool> m_running{true};
  std::vector<std::int64_t> m_firstSent = std::vector<std::int64_t>(kSlots, 0);  // sending thread
  std::uint32_t m_sentEnd = 0;                                                   // sending thread
  std::thread m_receiverThread;
  std::thread m_senderThread;
};

}  // namespace

// Room for 1,048,576 entries is set aside up front. Add stops appending once it is used up, so
// recording never reallocates, while the byte total goes on counting.
FlowRecord::FlowRecord() {
  m_points.reserve(1 << 20);
  m_latencies.reserve(1 << 20);
}

void FlowRecord::Add(std::uint64_t bytes, Clock::time_point sentAt) {
  // Read before taking the lock, so waiting for a reader's copy does not inflate the latency.
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(m_mutex);
  m_bytes += bytes;
  if (m_points.size() < m_points.capacity()) m_points.push_back({now, m_bytes});
  if (m_latencies.size() < m_latencies.capacity())
    m_latencies.push_back(std::chrono::duration<double, std::milli>(now - sentAt).count());
}

std::vector<FlowRecord::Point> FlowRecord::Points() {
  std::lock_guard lock(m_mutex);
  return m_points;
}

std::vector<double> FlowRecord::LatenciesMs() {
  std::lock_guard lock(m_mutex);
  return m_latencies;
}

std::uint64_t FlowRecord::Bytes() {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}

std::unique_ptr<Flow> MakeTesselFlow(int slot, bool senderFast, bool receiverFast, const FlowLink& link) {
  return std::make_unique<TesselFlow>(slot, senderFast, receiverFast, link);
}

std::unique_ptr<Flow> MakeRenoFlow(const FlowLink& link) { return std::make_unique<RenoFlow>(link); }

}  // namespace bench
