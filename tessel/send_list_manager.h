// SendListManager: the sending side's piece list and congestion state. Packages are
// split into numbered pieces; pieces go out inside the window; the oldest unconfirmed
// piece is resent when the peer repeats its acknowledgement four times; confirmed
// pieces are released. Counted in pieces of 860 bytes, TCP Reno style, in unsigned
// 32-bit arithmetic.
//
// With a peer that runs the fast mode (its acknowledgements carry the flag), the
// window, the resends and the timer are FastWindow's and RetransmitTimer's instead:
// EnterFastMode switches once, for the rest of the connection.
//
// Pure logic. The owner (CSendPackage) guards the congestion fields that the receiving
// thread changes (window, LastAck, SameAckCnt, threshold, congestion window) with its
// queue lock; everything else belongs to the sending thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "tessel/block_pool.h"
#include "tessel/fast_window.h"
#include "tessel/ring_queue.h"

namespace tessel {

// Pieces [start, end) that a fast-mode receiver holds beyond its acknowledgement value.
struct AckBlock {
  std::uint32_t start;
  std::uint32_t end;
};

class SendListManager {
 public:
  static constexpr std::uint32_t kMss = 860;
  static constexpr std::uint32_t kMaxPieces = (kMaxPackage + kMss - 1) / kMss;  // of one package
  using Clock = std::chrono::steady_clock;

  // offerFast: the pieces carry the fast-mode flag, and a flagged peer may switch the
  // connection to the fast mode.
  explicit SendListManager(bool offerFast = false) : m_offerFast(offerFast) {}
  ~SendListManager();
  SendListManager(const SendListManager&) = delete;
  SendListManager& operator=(const SendListManager&) = delete;

  // Appends the package's pieces (length > 0); always true. False only when a piece
  // buffer cannot be had, with the pieces made so far kept.
  bool SplitPackage(const std::uint8_t* data, std::uint32_t length);
  // True while more than 8 windows of pieces are created but unconfirmed: packages
  // then stay queued. In the fast mode, whose window is far larger, two windows: what
  // is split waits in memory, and the client's queue gives the back-pressure. In both,
  // never more than kBacklogLimit pieces: a peer that repeats one acknowledgement
  // widens the original window by a piece each time, and eight such windows would let
  // the sender take in whatever the client sends, for ever.
  bool BacklogFull() const {
    const std::uint32_t created = m_sequenceCounter - m_confirmSN;
    return created >= kBacklogLimit || created > (m_fast ? 2 * m_window + kMaxPieces : 8 * m_window);
  }
  // As many as a receiver holds beyond its next expected piece: more could never be
  // acknowledged out of order anyway, and an honest original-mode peer never gets near
  // it (eight windows of 512 pieces, a window the 50 ms acknowledgements open in hours).
  static constexpr std::uint32_t kBacklogLimit = kHoldLimit;
  // The next piece to send for the first time, or null; advances next. now times the
  // round trip in the fast mode.
  std::uint8_t* NextPiece(Clock::time_point now = {});
  // The piece numbered LastAck while the acknowledgement has repeated 4 times or more.
  std::uint8_t* GetThePiece2Send();
  // Releases the pieces below LastAck and moves ConfirmSN and limit.
  void Release();
  // The acknowledgement update; true when the sending thread should be woken. A value
  // beyond every piece handed out for sending cannot come from an honest peer and is
  // ignored: taken, it would put ConfirmSN past next and stall the window for good.
  // block: what a fast-mode acknowledgement adds (null for none).
  bool OnAck(std::uint32_t value, Clock::time_point now = {}, const AckBlock* block = nullptr);

  // A resend outside this class (the first piece again while the peer is silent): the
  // round trip is not timed across it.
  void CancelTiming() { m_timing = false; }

  // The fast mode, from a flagged acknowledgement of the peer on.
  void EnterFastMode(Clock::time_point now);
  bool Fast() const { return m_fast; }
  bool OffersFast() const { return m_offerFast; }
  // The peer lacks the flag: pieces made from now on do not carry it, and the
  // connection never switches to the fast mode.
  void DeclineFast() { m_offerFast = false; }
  // Bytes of piece buffers and lists held.
  std::size_t HeldBytes() const;
  // Fast mode, in a recovery: the next hole to resend now, or null. Every hole of the
  // episode (a piece below the highest one the receiver reported holding, neither
  // reported nor resent yet) goes once, as acknowledgements make room.
  std::uint8_t* TakeResend();
  // Fast mode: when the retransmission timer runs out, if it is running.
  bool TimerArmed() const { return m_fast && m_timer.Armed(); }
  Clock::time_point TimerDeadline() const { return m_timer.Deadline(); }
  // Fast mode: after the timer ran out, the piece to resend (null otherwise).
  std::uint8_t* OnTimer(Clock::time_point now);
  const FastWindow& FastWindowState() const { return m_fastWindow; }
  const RetransmitTimer& Timer() const { return m_timer; }

  struct CongestionSnapshot {
    std::uint32_t window, confirmSN, next, limit, threshold, congestionWindow, lastAck, sameAckCnt, sequenceCounter,
        sentEnd;
    std::size_t listed;
    bool fast;
  };
  CongestionSnapshot Snapshot() const {
    return {m_window, m_confirmSN, m_next, m_limit, m_threshold, m_congestionWindow, m_lastAck, m_sameAckCnt,
            m_sequenceCounter, m_sentEnd, m_pieces.size(), m_fast};
  }

  std::uint32_t m_window = 1;
  std::uint32_t m_confirmSN = 0;
  std::uint32_t m_next = 0;
  std::uint32_t m_limit = 0;
  std::uint32_t m_threshold = 65535;
  std::uint32_t m_congestionWindow = kMss;
  std::uint32_t m_lastAck = 0;
  std::uint32_t m_sameAckCnt = 0;
  std::uint32_t m_pieceSize = kMss;
  std::uint32_t m_packageCounter = 0;
  std::uint32_t m_sequenceCounter = 0;
  // One past the highest piece handed out for sending (new or resent): the largest
  // acknowledgement an honest peer can give.
  std::uint32_t m_sentEnd = 0;

  // Created pieces not yet released, in sequence order; the front's number is
  // FirstSequence(). Indexed directly by sequence distance.
  RingQueue<std::uint8_t*> m_pieces;
  std::uint32_t FirstSequence() const;

 private:
  std::uint8_t* PieceAt(std::uint32_t sequence) const;
  std::uint8_t* ResendAt(std::uint32_t sequence);
  BlockPool m_pool{9, false};

  bool m_offerFast;
  bool m_fast = false;
  FastWindow m_fastWindow;
  RetransmitTimer m_timer;
  // The scoreboard, beside m_pieces: what the receiver reported holding, what was
  // resent in the current loss episode.
  static constexpr std::uint8_t kHeld = 1;
  static constexpr std::uint8_t kResent = 2;
  RingQueue<std::uint8_t> m_marks;
  void Mark(const AckBlock& block);
  std::uint32_t m_highHeld = 0;    // one past the highest piece reported held
  std::uint32_t m_holeCursor = 0;  // holes below it were resent in this episode
  std::uint32_t m_resendCredit = 0;  // resends the acknowledgements have made room for
  // Karn's rule: one first-time piece at a time is timed; a resend cancels the timing.
  bool m_timing = false;
  std::uint32_t m_timedSequence = 0;
  Clock::time_point m_timedAt{};
};

}  // namespace tessel
