// SendScoreboard: the fast mode's record of every listed piece (beside the sender's
// piece list, one entry per piece from its creation to its release): when it last went
// out, whether the receiver reported it held beyond its acknowledgement value, whether it
// is lost. From that:
//
// - the pipe of RFC 6675: the pieces out and neither delivered nor lost, which the
//   window bounds, so that pieces the receiver holds out of order count as delivered and
//   repairs go out at the rate the window allows;
// - losses, as RFC 8985 (RACK) and the forward acknowledgement find them: a piece is lost
//   when three pieces beyond it have arrived, or when a piece sent after it has arrived
//   and its round trip and a reordering allowance have passed since it went out; a resent
//   piece likewise by the time of its resend, so that a lost repair is found in a round
//   trip too rather than by the retransmission timer;
// - the round trip of the most recently sent piece that an acknowledgement delivered,
//   never of a resent one (Karn).
//
// Pure logic; the owner (SendListManager) calls it under its owner's lock. The scans
// move forward only, so an acknowledgement costs the pieces it delivers, not the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "tessel/fast_controller.h"
#include "tessel/ring_queue.h"

namespace tessel {

class SendScoreboard {
 public:
  using Clock = FastClock;
  // Pieces beyond a hole that make it lost.
  static constexpr std::uint32_t kDupThresh = 3;

  // A piece was made (its number follows the last one's); the front piece was released.
  void Append() { m_entries.push_back(Entry{}); }
  void PopFront();

  // The pieces from..end were sent before the fast mode began: all out.
  void Begin(std::uint32_t from, std::uint32_t end, Clock::time_point now);
  void OnSent(std::uint32_t sequence, Clock::time_point now, bool resend);
  // The original mode's resends: the piece times no round trip.
  void MarkResent(std::uint32_t sequence);

  struct AckResult {
    std::uint32_t delivered = 0;               // pieces newly delivered
    std::optional<Clock::duration> roundTrip;  // of the newest first-time piece among them
  };
  // The receiver expects `value` (was lastAck) and holds block (may be null), both
  // already checked against what was sent.
  AckResult OnAck(std::uint32_t lastAck, std::uint32_t value, const std::uint32_t* blockStart,
                  const std::uint32_t* blockEnd, Clock::time_point now);
  // Marks what is lost by now; true when anything newly is. reorderWindow: the
  // allowance beyond the round trip.
  bool DetectLosses(std::uint32_t lastAck, std::uint32_t sentEnd, Clock::time_point now,
                    Clock::duration reorderWindow);
  // The retransmission timer ran out: everything out is lost.
  void MarkAllLost(std::uint32_t lastAck, std::uint32_t sentEnd);
  // The next lost piece to resend, oldest loss first.
  std::optional<std::uint32_t> NextLost(std::uint32_t lastAck);
  bool HasLost(std::uint32_t lastAck);

  // The highest piece out and not delivered, for a probe: none when all are.
  std::optional<std::uint32_t> LastOut(std::uint32_t lastAck, std::uint32_t sentEnd) const;
  // When DetectLosses may find more (a piece waiting out its reordering allowance).
  std::optional<Clock::time_point> ReorderDeadline() const { return m_reorderDeadline; }

  std::uint32_t Pipe() const { return m_pipe; }
  // Listed pieces the receiver holds beyond its acknowledgement value.
  std::uint32_t Held() const { return m_held; }
  std::uint32_t HighestDelivered() const { return m_forward; }
  std::size_t HeldBytes() const {
    return m_entries.capacity() * sizeof(Entry) + m_lost.capacity() * sizeof(std::uint32_t) +
           m_resends.capacity() * sizeof(Resend);
  }

 private:
  static constexpr std::uint8_t kOut = 1;        // counted in the pipe
  static constexpr std::uint8_t kHeld = 2;       // reported held beyond the acknowledgement
  static constexpr std::uint8_t kLost = 4;       // to be resent
  static constexpr std::uint8_t kResent = 8;     // went more than once
  struct Entry {
    Clock::time_point sentAt{};
    std::uint8_t flags = 0;
  };
  struct Resend {
    std::uint32_t sequence;
    Clock::time_point at;
  };
  Entry* At(std::uint32_t sequence) {
    const std::uint32_t k = sequence - m_first;
    return k < m_entries.size() ? &m_entries[k] : nullptr;
  }
  const Entry* At(std::uint32_t sequence) const {
    const std::uint32_t k = sequence - m_first;
    return k < m_entries.size() ? &m_entries[k] : nullptr;
  }
  void Deliver(std::uint32_t sequence, Entry& entry, Clock::time_point now, AckResult& result);
  void MarkLost(std::uint32_t sequence, Entry& entry);
  bool Lost(Clock::time_point sentAt, Clock::time_point now, Clock::duration reorderWindow);

  RingQueue<Entry> m_entries;  // m_entries[0] is piece m_first
  std::uint32_t m_first = 0;
  std::uint32_t m_pipe = 0;
  std::uint32_t m_held = 0;
  std::uint32_t m_forward = 0;  // one past the highest piece delivered
  std::uint32_t m_scan = 0;     // first-time pieces below it are delivered or found lost
  RingQueue<std::uint32_t> m_lost;  // found lost, to resend (entries no longer lost are skipped)
  RingQueue<Resend> m_resends;      // in the order they went out
  // RACK: the send time of the most recently sent piece known delivered, and its round trip.
  Clock::time_point m_rackSentAt{};
  Clock::duration m_rackRtt{};
  Clock::duration m_minRtt = Clock::duration::max();
  std::optional<Clock::time_point> m_reorderDeadline;
};

}  // namespace tessel
