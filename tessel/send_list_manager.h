// SendListManager: the sending side's piece list and congestion state. Packages are
// split into numbered pieces; pieces go out inside the window; the oldest unconfirmed
// piece is resent when the peer repeats its acknowledgement four times; confirmed
// pieces are released. Counted in pieces of 860 bytes, TCP Reno style, in unsigned
// 32-bit arithmetic.
//
// Pure logic. The owner (CSendPackage) guards the congestion fields that the receiving
// thread changes (window, LastAck, SameAckCnt, threshold, congestion window) with its
// queue lock; everything else belongs to the sending thread.
#pragma once

#include <cstdint>
#include <deque>

#include "tessel/block_pool.h"

namespace tessel {

class SendListManager {
 public:
  static constexpr std::uint32_t kMss = 860;

  SendListManager() = default;
  ~SendListManager();
  SendListManager(const SendListManager&) = delete;
  SendListManager& operator=(const SendListManager&) = delete;

  // Appends the package's pieces (length > 0); always true. False only when a piece
  // buffer cannot be had, with the pieces made so far kept.
  bool SplitPackage(const std::uint8_t* data, std::uint32_t length);
  // True while more than 8 windows of pieces are created but unconfirmed: packages
  // then stay queued.
  bool BacklogFull() const { return m_sequenceCounter - m_confirmSN > 8 * m_window; }
  // The next piece to send for the first time, or null; advances next.
  std::uint8_t* NextPiece();
  // The piece numbered LastAck while the acknowledgement has repeated 4 times or more.
  std::uint8_t* GetThePiece2Send();
  // Releases the pieces below LastAck and moves ConfirmSN and limit.
  void Release();
  // The acknowledgement update; true when the sending thread should be woken. A value
  // beyond every piece handed out for sending cannot come from an honest peer and is
  // ignored: taken, it would put ConfirmSN past next and stall the window for good.
  bool OnAck(std::uint32_t value);

  struct CongestionSnapshot {
    std::uint32_t window, confirmSN, next, limit, threshold, congestionWindow, lastAck, sameAckCnt, sequenceCounter,
        sentEnd;
    std::size_t listed;
  };
  CongestionSnapshot Snapshot() const {
    return {m_window, m_confirmSN, m_next, m_limit, m_threshold, m_congestionWindow, m_lastAck, m_sameAckCnt,
            m_sequenceCounter, m_sentEnd, m_pieces.size()};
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
  std::deque<std::uint8_t*> m_pieces;
  std::uint32_t FirstSequence() const;

 private:
  std::uint8_t* PieceAt(std::uint32_t sequence) const;
  BlockPool m_pool{9, false};
};

}  // namespace tessel
