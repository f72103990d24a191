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
  return m_pool.HeldBytes() + m_pieces.capacity() * sizeof(std::uint8_t*) + m_marks.capacity();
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
    m_marks.push_back(0);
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
  if (!m_fast || m_resendCredit == 0 || m_pieces.empty()) return nullptr;
  const std::uint32_t first = FirstSequence();
  const std::uint32_t end = std::min(std::max(m_highHeld, m_lastAck + 1), m_sentEnd);
  if (m_holeCursor < m_lastAck) m_holeCursor = m_lastAck;
  for (; m_holeCursor < end; ++m_holeCursor) {
    const std::uint32_t k = m_holeCursor - first;
    if (k >= m_marks.size()) break;
    if (m_marks[k] & (kHeld | kResent)) continue;
    m_marks[k] |= kResent;
    --m_resendCredit;
    return ResendAt(m_holeCursor++);
  }
  m_resendCredit = 0;  // no hole known: the credit would only burst later
  return nullptr;
}

void SendListManager::Mark(const AckBlock& block) {
  // Only what was sent and is still listed; a block is never longer than a receiver
  // makes it, so a hostile one costs no long walk.
  if (block.start >= block.end || block.end > m_sentEnd || block.end - block.start > 2 * kAckBlockReach + 1 ||
      m_pieces.empty())
    return;
  const std::uint32_t first = FirstSequence();
  for (std::uint32_t sequence = std::max(block.start, first); sequence < block.end; ++sequence) {
    const std::uint32_t k = sequence - first;
    if (k >= m_marks.size()) break;
    m_marks[k] |= kHeld;
  }
  if (block.end > m_highHeld) m_highHeld = block.end;
}

std::uint8_t* SendListManager::OnTimer(Clock::time_point now) {
  if (!m_fast || !m_timer.Expired(now)) return nullptr;
  if (m_sentEnd == m_lastAck || m_pieces.empty()) {
    m_timer.Disarm();
    return nullptr;
  }
  m_fastWindow.OnTimeout(m_lastAck, m_sentEnd);
  m_window = m_fastWindow.Window();
  m_timer.BackOff();
  m_timer.Arm(now);
  // A new episode: everything not reported held may be resent again, from here on.
  for (std::size_t k = 0; k < m_marks.size(); ++k) m_marks[k] &= static_cast<std::uint8_t>(~kResent);
  const std::uint32_t k = m_lastAck - FirstSequence();
  if (k < m_marks.size()) m_marks[k] |= kResent;
  m_holeCursor = m_lastAck + 1;
  m_resendCredit = 0;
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
        m_pool.FreeBuffer(m_pieces.take_front());
        m_marks.pop_front();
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
    if (block) Mark(*block);
    const bool wasRecovering = m_fastWindow.InRecovery();
    if (m_fastWindow.OnAck(value, m_lastAck, m_sentEnd)) {
      // A new episode starts its scan at the missing piece; a partial acknowledgement
      // makes room for the hole it shows and one more.
      if (!wasRecovering) m_holeCursor = value;
      m_resendCredit += wasRecovering ? 2 : 1;
    } else if (m_fastWindow.InRecovery() && value == m_lastAck) {
      ++m_resendCredit;  // a repeat: one more piece has left the network
    }
    if (!m_fastWindow.InRecovery()) m_resendCredit = 0;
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
