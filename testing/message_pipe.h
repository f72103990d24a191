// Test-only: an in-process message pipe with two ends, each an ITransport for a
// protocol object; what one end sends, the other receives, message by message. The
// pipe can lose, duplicate, reorder and delay messages (seeded, so runs repeat), limit
// each direction's bandwidth behind a drop-tail queue, make an end's sends fail, and
// keep copies of what an end sent. Safe for concurrent calls from any number of
// threads; in steady state it allocates nothing per message.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "tessel/block_pool.h"
#include "tessel/ring_queue.h"
#include "tessel/tessel.h"

namespace testing_support {

struct PipeConditions {
  double loss = 0.0;         // chance that a message is dropped
  double duplication = 0.0;  // chance that a message arrives twice
  double reorder = 0.0;      // chance that a message is held back behind later ones
  std::chrono::microseconds delay{0};       // every message
  std::chrono::microseconds reorderDelay{2000};  // extra delay of a held-back message
  // Each direction's line rate (0: unlimited). A message waits until the line has sent
  // everything before it, then takes its size's time on the line; one that finds more
  // than queueBytes waiting is dropped (drop-tail).
  std::uint64_t bitsPerSecond = 0;
  std::uint32_t queueBytes = 256 * 1024;
  std::uint32_t seed = 1;
};

// A line that several pipes' directions send through: one rate and one drop-tail
// queue, so that flows over different pipes meet at one bottleneck, as flows of
// different programs meet at a home router. Safe for concurrent calls.
class SharedLine {
 public:
  using Clock = std::chrono::steady_clock;
  SharedLine(std::uint64_t bitsPerSecond, std::uint32_t queueBytes)
      : m_bitsPerSecond(bitsPerSecond), m_queueBytes(queueBytes) {}
  // When a message of length bytes handed to the line at now has left it; nothing when
  // the queue was too full to take it.
  std::optional<Clock::time_point> Admit(Clock::time_point now, int length);
  std::uint64_t Drops() const;

 private:
  const std::uint64_t m_bitsPerSecond;
  const std::uint32_t m_queueBytes;
  mutable std::mutex m_mutex;  // guards the two below: every flow's sending threads
  Clock::time_point m_freeAt{};
  std::uint64_t m_drops = 0;
};

class MessagePipe {
 public:
  explicit MessagePipe(PipeConditions conditions = {});
  MessagePipe(const MessagePipe&) = delete;
  MessagePipe& operator=(const MessagePipe&) = delete;

  // End 0 and end 1.
  ITransport& End(int index) { return m_ends[index]; }

  void SetConditions(const PipeConditions& conditions);
  // What the end sends goes through the shared line instead of a line of its own (the
  // conditions' line rate and queue then do not apply to it); before any traffic.
  void UseLine(int end, std::shared_ptr<SharedLine> line);
  // Makes room for that many messages of up to 1 KB in flight towards each end at once,
  // so that a benchmark's count of heap calls sees none for the link however far the
  // number in flight climbs below it.
  void ReserveMessages(std::size_t count);
  // While set, Send on that end returns the value and delivers nothing.
  void ForceSendResult(int end, std::optional<int> result);
  // While on, copies of what the end sends are kept.
  void Capture(int end, bool on);
  std::vector<std::vector<std::uint8_t>> TakeCaptured(int end);
  // Waits until at least count messages are kept for the end; false on time-out.
  bool WaitCaptured(int end, std::size_t count, std::chrono::milliseconds timeout);
  // Puts a message into the inbox of the end, as if the other end had sent it.
  void Inject(int end, const void* data, int length);
  std::uint64_t SentCount(int end) const;
  // How often Close was called on the end; waiting for the next one; opening it again
  // (as a client would reconnect before restarting a protocol object).
  int CloseCount(int end) const;
  bool WaitClosed(int end, std::chrono::milliseconds timeout);
  void Reopen(int end);
  // Messages waiting in the end's inbox.
  std::size_t Pending(int end) const;
  // Messages the end's sending line dropped because its queue was full.
  std::uint64_t QueueDrops(int end) const;
  // Time-outs of the receive calls are cut to this, so that protocol loops spin fast
  // in fuzzing; 0 keeps the callers' time-outs.
  void SetRecvTimeoutCap(int ms) { m_recvTimeoutCap = ms; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Message {
    Clock::time_point deliverAt;
    std::uint8_t* bytes;  // from the receiving end's pool
    int length;
  };

  class Endpoint : public ITransport {
   public:
    Endpoint() { inbox.reserve(1024); }
    ~Endpoint();
    void ClientSlot0() override {}
    void ClientSlot1() override {}
    int Send(int context, const void* buffer, int length) override;
    int Recv(int context, void* buffer, int capacity, int timeoutMs) override;
    int Close(int context) override;

    MessagePipe* pipe = nullptr;
    int index = 0;
    // Guards everything below: senders on other threads fill the inbox that this end's
    // receiving thread empties.
    std::mutex mutex;
    std::condition_variable arrived;
    // Message storage, reused: blocks of 1 KB up to 16 KB (larger ones from the heap),
    // made in slabs, so that a rising number of messages in flight costs few heap calls.
    tessel::BlockPool pool{10, false};
    tessel::RingQueue<Message> inbox;  // sorted by deliverAt
    std::mt19937 random;
    bool closed = false;
    int closeCount = 0;
    std::optional<int> forcedSendResult;
    bool capture = false;
    std::vector<std::vector<std::uint8_t>> captured;
    std::condition_variable capturedChanged;
    std::uint64_t sent = 0;
    Clock::time_point lineFreeAt{};  // when this end's sending line has sent all it took
    std::uint64_t queueDrops = 0;
    std::shared_ptr<SharedLine> sharedLine;  // instead of the line above, when set
  };

  void Deliver(Endpoint& to, const std::uint8_t* data, int length, Clock::time_point at);

  Endpoint m_ends[2];
  PipeConditions m_conditions;  // read under the receiving end's mutex
  std::atomic<int> m_recvTimeoutCap{0};
};

}  // namespace testing_support
