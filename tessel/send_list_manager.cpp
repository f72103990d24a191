#include "tessel/send_list_manager.h"

#include <algorithm>
#include <cstring>

#include "tessel/piece_header.h"
#include "tessel/proto_log.h"

namespace tessel {

SendListManager::~SendListManager() {
  while (!m_pieces.empty()) m_pool.FreeBuffer(m_pieces.take_front());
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
    if (m_limit < m_next + m_window) ++m_limit;
  }
  return true;
}

std::uint8_t* SendListManager::NextPiece(Clock::time_point now) {
  // The fast mode's window alone bounds what is in flight; limit is the original's.
  if ((!m_fast && m_next >= m_limit) || m_next - m_confirmSN >= m_window || m_pieces.empty()) return nullptr;
  std::uint8_t* piece = PieceAt(m_next);
  if (piece) {
    if (!m_timing) {
      m_timing = true;
      m_timedSequence = m_next;
      m_timedAt = now;
    }
    if (m_fast && !m_timer.Armed()) m_timer.Arm(now);
    ++m_next;
    m_sentEnd = std::max(m_sentEnd, m_next);
  }
  return piece;
}

std::uint8_t* SendListManager::ResendAt(std::uint32_t sequence) {
  std::uint8_t* piece = PieceAt(sequence);
  if (piece) m_sentEnd = std::max(m_sentEnd, sequence + 1);
  m_timing = false;  // an acknowledgement after a resend times neither send
  return piece;
}

void SendListManager::EnterFastMode(Clock::time_point now) {
  if (m_fast || !m_offerFast) return;
  m_fast = true;
  m_fastWindow = FastWindow(std::max(m_window, FastWindow::kInitialWindow));
  m_window = m_fastWindow.Window();
  m_sameAckCnt = 0;
  if (m_sentEnd != m_lastAck) m_timer.Arm(now);
  TESSEL_LOG("SendListManager", "[PROTO]the peer runs the fast mode: window %u.", m_window);
}

std::uint8_t* SendListManager::TakeResend() {
  if (!m_resendPending) return nullptr;
  m_resendPending = false;
  return ResendAt(m_lastAck);
}

std::uint8_t* SendListManager::OnTimer(Clock::time_point now) {
  if (!m_fast || !m_timer.Expired(now)) return nullptr;
  if (m_sentEnd == m_lastAck) {
    m_timer.Disarm();
    return nullptr;
  }
  m_fastWindow.OnTimeout(m_lastAck, m_sentEnd);
  m_window = m_fastWindow.Window();
  m_timer.BackOff();
  m_timer.Arm(now);
  m_resendPending = false;
  TESSEL_LOG("SendListManager", "[PROTO]retransmission timer ran out: piece %u again, next time-out %d ms.",
             m_lastAck, static_cast<int>(m_timer.Rto().count() / 1000));
  return ResendAt(m_lastAck);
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
        m_pool.FreeBuffer(m_pieces.front());
        m_pieces.pop_front();
      }
    }
  }
  m_confirmSN = m_lastAck;
  // A piece resent before its first regular send can be confirmed before that send:
  // sending then goes on after it, never from behind the confirmed point.
  if (m_next < m_confirmSN) m_next = m_confirmSN;
  m_limit = std::min(m_window + m_next, m_sequenceCounter);
}

bool SendListManager::OnAck(std::uint32_t value, Clock::time_point now) {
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
    if (m_fastWindow.OnAck(value, m_lastAck, m_sentEnd)) m_resendPending = true;
    if (value == m_lastAck) {
      ++m_sameAckCnt;
    } else {
      if (m_timing && value > m_timedSequence) {
        m_timer.OnSample(now - m_timedAt);
        m_timing = false;
      }
      m_lastAck = value;
      m_sameAckCnt = 1;
      if (m_sentEnd != value) {
        m_timer.Arm(now);
      } else {
        m_timer.Disarm();
      }
    }
    m_window = m_fastWindow.Window();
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
