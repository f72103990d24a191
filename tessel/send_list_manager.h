// SendListManager: the sending side's piece list and congestion state. Packages are
// split into numbered pieces; pieces go out inside the window; the oldest unconfirmed
// piece is resent when the peer repeats its acknowledgement four times; confirmed
// pieces are released. Counted in pieces of 860 bytes, TCP Reno style, in unsigned
// 32-bit arithmetic.
//
// With a peer that runs the fast mode (its acknowledgements carry the flag), sending
// follows the fast mode instead, from EnterFastMode on for the rest of the connection:
// the scoreboard (SendScoreboard) counts what is out, finds losses and picks repairs,
// the controller (FastController) sets the window and the pacing rate, and three timers
// stand in for acknowledgements that do not come: the reordering allowance of a piece
// that may be lost, a probe after about a round trip of silence (the last piece again, or
// a new one, so that a lost tail is found from the acknowledgement it draws), and the
// retransmission timer behind both.
//
// Pure logic. The owner (CSendPackage) guards the congestion fields that the receiving
// thread changes (window, LastAck, SameAckCnt, threshold, congestion window, and the
// fast mode's state) with its queue lock; the piece buffers belong to the sending thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "tessel/block_pool.h"
#include "tessel/fast_controller.h"
#include "tessel/ring_queue.h"
#include "tessel/send_scoreboard.h"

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
  // then stay queued. In the fast mode, while a window of pieces is split and not yet
  // sent: the client's queue gives the back-pressure. In both, never more than
  // kBacklogLimit pieces: a peer that repeats one acknowledgement widens the original
  // window by a piece each time, and eight such windows would let the sender take in
  // whatever the client sends, for ever.
  bool BacklogFull() const {
    const std::uint32_t created = m_sequenceCounter - m_confirmSN;
    if (created >= kBacklogLimit) return true;
    return m_fast ? m_sequenceCounter - m_next >= m_window + kMaxPieces : created > 8 * m_window;
  }
  // As many as a receiver holds beyond its next expected piece: more could never be
  // acknowledged out of order anyway, and an honest original-mode peer never gets near
  // it (eight windows of 512 pieces, a window the 50 ms acknowledgements open in hours).
  static constexpr std::uint32_t kBacklogLimit = kHoldLimit;
  // The original mode: the next piece to send for the first time, or null; advances next.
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
  // piece times no round trip.
  void CancelTiming();

  // The fast mode, from a flagged acknowledgement of the peer on.
  void EnterFastMode(Clock::time_point now);
  bool Fast() const { return m_fast; }
  bool OffersFast() const { return m_offerFast; }
  // The peer lacks the flag: pieces made from now on do not carry it, and the
  // connection never switches to the fast mode.
  void DeclineFast() { m_offerFast = false; }
  // Bytes of piece buffers and lists held.
  std::size_t HeldBytes() const;

  // Fast mode: the pieces to send now, at most capacity of them: repairs first, then
  // new ones, within the window and the pacing. Taken in a batch, so that the owner
  // locks once for them.
  struct Outgoing {
    std::uint8_t* piece;
    bool resend;
  };
  std::size_t TakeToSend(Clock::time_point now, Outgoing* out, std::size_t capacity);
  // The same, one at a time; null when none may go. *resend tells which it is.
  std::uint8_t* NextToSend(Clock::time_point now, bool* resend) {
    Outgoing one{};
    const bool any = TakeToSend(now, &one, 1) == 1;
    *resend = one.resend;
    return any ? one.piece : nullptr;
  }
  // Fast mode: the timers. A piece to send at once (a probe) or null; a loss found or a
  // retransmission time-out leaves its repairs to NextToSend.
  std::uint8_t* OnTimer(Clock::time_point now);
  // Fast mode: when OnTimer or NextToSend may have something next (none: only events).
  std::optional<Clock::time_point> NextDeadline(Clock::time_point now);

  const FastController& Controller() const { return m_control; }
  const SendScoreboard& Scoreboard() const { return m_board; }
  const RetransmitTimer& Timer() const { return m_timer; }

  struct CongestionSnapshot {
    std::uint32_t window, confirmSN, next, limit, threshold, congestionWindow, lastAck, sameAckCnt, sequenceCounter,
        sentEnd;
    std::size_t listed;
    bool fast;
    // The fast mode's: pieces out, pieces held by the receiver beyond its value, the
    // controller's mode (0 start, 1 default, 2 competing), its round trips in
    // microseconds (least, standing, smoothed) and the retransmission time-out.
    std::uint32_t pipe, held;
    int mode;
    std::int64_t minRttUs, standingUs, srttUs, rtoUs;
  };
  CongestionSnapshot Snapshot() const;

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
  // Fast mode: a piece that is not yet sent may go (a receiver holds no further).
  bool NewPieceReady() const { return m_next != m_sequenceCounter && m_next - m_lastAck < kHoldLimit; }
  std::uint8_t* SendNew(Clock::time_point now);
  void ArmProbe();
  Clock::duration ReorderWindow() const;
  void FindLosses(Clock::time_point now);
  BlockPool m_pool{9, false};

  bool m_offerFast;
  bool m_fast = false;
  SendScoreboard m_board;
  FastController m_control;
  Pacer m_pacer;
  RetransmitTimer m_timer;
  // The probe: armed after pieces went out or an acknowledgement brought news, due
  // about a round trip after the last piece sent; one per silence.
  bool m_probeArmed = false;
  bool m_probeSent = false;
  Clock::time_point m_probeAt{};
  Clock::time_point m_lastSentAt{};
  std::uint32_t m_roundEnd = 0;  // a round ends once the piece before this is delivered
};

}  // namespace tessel
