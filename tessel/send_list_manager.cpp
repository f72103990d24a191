#include "tessel/send_list_manager.h"

#include <algorithm>
#include <cstring>

#include "tessel/piece_header.h"
#include "tessel/proto_log.h"

namespace tessel {

SendListManager::~SendListManager() {
  while (!m_pieces.empty()) m_pool.FreeBuffer(m_pieces.take_front());
}

std::size_t SendListManager::HeldBytes() const {
  return m_pool.HeldBytes() + m_pieces.capacity() * sizeof(std::uint8_t*) + m_board.HeldBytes();
}

SendListManager::CongestionSnapshot SendListManager::Snapshot() const {
  const auto us = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
  const bool timed = m_control.HaveRtt();
  return {m_window,
          m_confirmSN,
          m_next,
          m_limit,
          m_threshold,
          m_congestionWindow,
          m_lastAck,
          m_sameAckCnt,
          m_sequenceCounter,
          m_sentEnd,
          m_pieces.size(),
          m_fast,
          m_board.Pipe(),
          m_board.Held(),
          static_cast<int>(m_control.CurrentMode()),
          timed ? us(m_control.MinRtt()) : 0,
          timed ? us(m_control.Standing()) : 0,
          timed ? us(m_control.Smoothed()) : 0,
          us(m_timer.Rto())};
}

std::uint32_t SendListManager::FirstSequence() const { return PieceHeader::Load32(m_pieces.front() + 8); }

std::uint8_t* SendListManager::PieceAt(std::uint32_t sequence) const {
  if (m_pieces.empty()) return nullptr;
  const std::uint32_t k = sequence - FirstSequence();
  return k < m_pieces.size() ? m_pieces[k] : nullptr;
}

bool SendListManager::SplitPackage(const std::uint8_t* data, std::uint32_t length) {
  const std::uint32_t total = length / m_pieceSize + (length % m_pieceSize ? 1 : 0);
  PieceHeader header;
  header.pieceT = static_cast<std::uint8_t>(total);
  for (std::uint32_t i = 0; i < total; ++i) {
    if (i == 0) {
      header.ver = 0;
      header.cmd = kCmdData;
      header.flags = m_offerFast ? kFastFlag : 0;
      header.pieceN = 0;
      header.packageN = m_packageCounter++;
    } else {
      ++header.pieceN;
    }
    header.sequenceN = m_sequenceCounter;
    header.dataLen = i + 1 < total ? m_pieceSize : length - m_pieceSize * (total - 1);
    std::uint8_t* piece = m_pool.AllocBuffer(header.dataLen + kHeaderSize);
    if (!piece) {
      // The numbers stay consistent: the piece is simply never made, and the peer's
      // acknowledgements stop at it. Nothing better is possible without memory.
      return false;
    }
    ++m_sequenceCounter;
    header.Write(piece);
    std::memcpy(piece + kHeaderSize, data + static_cast<std::size_t>(m_pieceSize) * i, header.dataLen);
    m_pieces.push_back(piece);
    m_board.Append();
    if (m_limit < m_next + m_window) ++m_limit;
  }
  return true;
}

std::uint8_t* SendListManager::NextPiece(Clock::time_point now) {
  if (m_next >= m_limit || m_next - m_confirmSN >= m_window || m_pieces.empty()) return nullptr;
  std::uint8_t* piece = PieceAt(m_next);
  if (piece) {
    // Kept for the fast mode, should the peer turn out to run it.
    m_board.OnSent(m_next, now, false);
    ++m_next;
    m_sentEnd = std::max(m_sentEnd, m_next);
  }
  return piece;
}

std::uint8_t* SendListManager::ResendAt(std::uint32_t sequence) {
  std::uint8_t* piece = PieceAt(sequence);
  if (piece) {
    m_sentEnd = std::max(m_sentEnd, sequence + 1);
    m_board.MarkResent(sequence);
  }
  return piece;
}

void SendListManager::CancelTiming() {
  if (!m_pieces.empty()) m_board.MarkResent(FirstSequence());
}

void SendListManager::EnterFastMode(Clock::time_point now) {
  if (m_fast || !m_offerFast) return;
  m_fast = true;
  m_control = FastController(std::max<double>(m_window, FastController::kInitialWindow));
  m_board.Begin(m_lastAck, m_sentEnd, now);
  m_window = m_control.WindowPieces();
  m_sameAckCnt = 0;
  m_roundEnd = m_sentEnd;
  if (m_sentEnd != m_lastAck) m_timer.Arm(now);
  TESSEL_LOG("SendListManager", "[PROTO]the peer runs the fast mode: window %u.", m_window);
}

SendListManager::Clock::duration SendListManager::ReorderWindow() const {
  // A quarter of the least round trip, as RFC 8985 starts with.
  return m_control.HaveRtt() ? m_control.MinRtt() / 4 : Clock::duration::zero();
}

void SendListManager::FindLosses(Clock::time_point now) {
  if (m_board.DetectLosses(m_lastAck, m_sentEnd, now, ReorderWindow())) m_control.OnLoss();
}

void SendListManager::ArmProbe() {
  if (m_sentEnd == m_lastAck || m_probeSent || !m_timer.Measured()) {
    m_probeArmed = false;
    return;
  }
  // From the last piece sent: a round trip, its variation (at least a millisecond of
  // timer steps) and the receiver's wait before it acknowledges a lone piece, as QUIC
  // times its probe (RFC 9002); on a path of steady delay that is sooner than RFC 8985's
  // two round trips. Never after the retransmission timer.
  constexpr std::chrono::milliseconds kAckDelay(1);
  const auto due = m_lastSentAt + m_timer.SmoothedRtt() +
                   std::max<Clock::duration>(4 * m_timer.RttVar(), kAckDelay) + kAckDelay;
  m_probeArmed = !m_timer.Armed() || due < m_timer.Deadline();
  m_probeAt = due;
}

std::uint8_t* SendListManager::SendNew(Clock::time_point now) {
  const std::uint32_t sequence = m_next++;
  m_sentEnd = std::max(m_sentEnd, m_next);
  m_board.OnSent(sequence, now, false);
  m_lastSentAt = now;
  if (!m_timer.Armed()) m_timer.Arm(now);
  ArmProbe();
  return PieceAt(sequence);
}

std::size_t SendListManager::TakeToSend(Clock::time_point now, Outgoing* out, std::size_t capacity) {
  if (!m_fast) return 0;
  const std::uint32_t window = std::max(m_control.WindowPieces(), 1u);
  if (m_board.Pipe() >= window) return 0;
  m_pacer.Refill(m_control.PacingRate(), now);
  std::size_t taken = 0;
  bool fresh = false;
  while (taken < capacity && m_board.Pipe() < window) {
    const bool repair = m_board.HasLost(m_lastAck);
    if (!repair && !NewPieceReady()) break;
    if (!m_pacer.Take()) break;
    std::uint32_t sequence;
    if (repair) {
      sequence = *m_board.NextLost(m_lastAck);
    } else {
      sequence = m_next++;
      m_sentEnd = std::max(m_sentEnd, m_next);
      fresh = true;
    }
    m_board.OnSent(sequence, now, repair);
    out[taken++] = {PieceAt(sequence), repair};
  }
  if (taken > 0) {
    m_lastSentAt = now;
    if (fresh && !m_timer.Armed()) m_timer.Arm(now);
    ArmProbe();
  }
  return taken;
}

std::uint8_t* SendListManager::OnTimer(Clock::time_point now) {
  if (!m_fast) return nullptr;
  if (const auto due = m_board.ReorderDeadline(); due && now >= *due) FindLosses(now);
  if (m_timer.Expired(now)) {
    if (m_sentEnd == m_lastAck || m_pieces.empty()) {
      m_timer.Disarm();
      return nullptr;
    }
    m_board.MarkAllLost(m_lastAck, m_sentEnd);
    m_control.OnTimeout();
    m_window = m_control.WindowPieces();
    m_timer.BackOff();
    m_timer.Arm(now);
    m_probeArmed = false;
    m_probeSent = false;
    TESSEL_LOG("SendListManager", "[PROTO]retransmission timer ran out: from piece %u again, next time-out %d ms.",
               m_lastAck, static_cast<int>(m_timer.Rto().count() / 1000));
    return nullptr;
  }
  if (!m_probeArmed || now < m_probeAt) return nullptr;
  // The probe: a new piece if there is one (it may carry news beyond a lost tail), else
  // the last one out; past the window and the pacing, once per silence.
  m_probeArmed = false;
  m_probeSent = true;
  // The probe's answer takes a round trip: the timer runs from it (RFC 8985).
  m_timer.Arm(now);
  if (NewPieceReady()) return SendNew(now);
  const auto last = m_board.LastOut(m_lastAck, m_sentEnd);
  if (!last) return nullptr;
  m_board.OnSent(*last, now, true);
  m_lastSentAt = now;
  return PieceAt(*last);
}

std::optional<SendListManager::Clock::time_point> SendListManager::NextDeadline(Clock::time_point now) {
  if (!m_fast) return std::nullopt;
  std::optional<Clock::time_point> next;
  const auto consider = [&](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  if (m_timer.Armed()) consider(m_timer.Deadline());
  if (m_probeArmed) consider(m_probeAt);
  if (const auto due = m_board.ReorderDeadline()) consider(*due);
  if (m_board.Pipe() < m_control.WindowPieces() && (NewPieceReady() || m_board.HasLost(m_lastAck)))
    consider(std::max(now, m_pacer.NextAt(m_control.PacingRate())));
  return next;
}

std::uint8_t* SendListManager::GetThePiece2Send() {
  TESSEL_LOG("SendListManager", "[PROTO]GetThePiece2Send. LastAck:%d, ConfirmSN:%d, SameAckCnt:%d", m_lastAck,
             m_confirmSN, m_sameAckCnt);
  if (m_lastAck < m_confirmSN || m_sameAckCnt < 4 || m_pieces.empty()) return nullptr;
  return ResendAt(m_lastAck);
}

void SendListManager::Release() {
  if (!m_pieces.empty()) {
    const std::uint32_t last = FirstSequence() + static_cast<std::uint32_t>(m_pieces.size()) - 1;
    if (m_lastAck <= last + 1) {
      while (!m_pieces.empty() && FirstSequence() < m_lastAck) {
        m_pool.FreeBuffer(m_pieces.take_front());
        m_board.PopFront();
      }
    }
  }
  m_confirmSN = m_lastAck;
  // A piece resent before its first regular send can be confirmed before that send:
  // sending then goes on after it, never from behind the confirmed point.
  if (m_next < m_confirmSN) m_next = m_confirmSN;
  m_limit = std::min(m_window + m_next, m_sequenceCounter);
}

bool SendListManager::OnAck(std::uint32_t value, Clock::time_point now, const AckBlock* block) {
  const auto windowOf = [](std::uint32_t congestionWindow) {
    const std::uint32_t quotient = congestionWindow / kMss;
    return quotient == 0 ? 1u : quotient + 1;
  };
  if (value < m_lastAck) return false;
  if (value > m_sentEnd) {
    TESSEL_LOG("SendListManager", "[PROTO]acknowledgement %u ignored: only %u pieces were sent.", value, m_sentEnd);
    return false;
  }
  if (m_fast) {
    // Only what was sent, and never longer than a receiver makes it: a hostile block
    // costs no long walk.
    const bool blockSound = block && block->start < block->end && block->end <= m_sentEnd &&
                            block->end - block->start <= 2 * kAckBlockReach + 1;
    const std::uint32_t inFlight = m_board.Pipe();
    const auto result = m_board.OnAck(m_lastAck, value, blockSound ? &block->start : nullptr,
                                      blockSound ? &block->end : nullptr, now);
    const bool roundEnded = m_board.HighestDelivered() - m_roundEnd <= kHoldLimit;
    if (roundEnded) m_roundEnd = m_sentEnd + 1;
    if (result.roundTrip) {
      m_control.OnRtt(*result.roundTrip, now);
      // The time-out follows the round trip once per round, as TCP without timestamps
      // measures it.
      if (roundEnded || !m_timer.Measured()) m_timer.OnSample(*result.roundTrip);
    }
    const bool advanced = value != m_lastAck;
    if (advanced) {
      m_lastAck = value;
      m_sameAckCnt = 1;
    } else {
      ++m_sameAckCnt;
    }
    // The timer runs from the last news of the receiver: while repairs are under way,
    // pieces it reports held beyond a hole are news too (a cumulative value alone would
    // stall for the two round trips a repair takes).
    if (m_sentEnd == m_lastAck) {
      m_timer.Disarm();
    } else if (advanced || result.delivered > 0) {
      m_timer.Arm(now);
    }
    FindLosses(now);
    m_control.OnAck(result.delivered, inFlight, roundEnded, now);
    m_window = m_control.WindowPieces();
    if (advanced || result.delivered > 0) {
      m_probeSent = false;
      ArmProbe();
    }
    return true;
  }
  if (value == m_lastAck) {
    ++m_sameAckCnt;
    if (m_sameAckCnt == 4) {
      m_threshold = m_congestionWindow / 2;
      m_congestionWindow = m_threshold + 3 * kMss;
      m_window = windowOf(m_congestionWindow);
    } else {
      m_congestionWindow += kMss;
      m_window = m_congestionWindow / kMss;
    }
    return true;
  }
  m_lastAck = value;
  m_sameAckCnt = 1;
  if (m_congestionWindow <= m_threshold) {
    m_congestionWindow += kMss;
  } else {
    m_congestionWindow += kMss * kMss / m_congestionWindow + kMss / 8;
  }
  m_window = windowOf(m_congestionWindow);
  return true;
}

}  // namespace tessel
