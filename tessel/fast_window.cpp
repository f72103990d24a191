#include "tessel/fast_window.h"

#include <algorithm>

namespace tessel {

FastWindow::FastWindow(std::uint32_t initial, std::uint32_t ceiling, std::uint32_t lossFloor)
    : m_ceiling(ceiling), m_lossFloor(std::max(lossFloor, 2u)), m_window(std::min(std::max(initial, 1u), ceiling)), m_threshold(ceiling) {}

void FastWindow::SetWindow(std::uint64_t pieces) {
  m_window = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(pieces, 1, m_ceiling));
}

bool FastWindow::OnAck(std::uint32_t a, std::uint32_t lastAck, std::uint32_t sentEnd) {
  const std::uint32_t inFlight = sentEnd - lastAck;
  if (a == lastAck) {
    // A repeat with nothing outstanding is the receiver's periodic one on an idle
    // connection: it says nothing about loss.
    if (inFlight == 0) return false;
    if (m_inRecovery) {
      SetWindow(static_cast<std::uint64_t>(m_window) + 1);  // one more piece has left the network
      return false;
    }
    // With fewer than four pieces out, three repeats can never come: one less than
    // what is out suffices (early retransmit), rather than waiting for the timer.
    if (++m_duplicates < std::min(kDuplicateThreshold, std::max(inFlight - 1, 1u))) return false;
    // A loss that an earlier time-out's recovery already covers is not counted twice.
    if (a < m_recover && m_recover - a <= kHoldLimit) return false;
    // Back to 0.7 of what was out, not half: on a link whose losses are mostly random
    // rather than a full queue, halving keeps the window far below the path's size.
    m_threshold = std::max(static_cast<std::uint32_t>(static_cast<std::uint64_t>(inFlight) * 7 / 10), m_lossFloor);
    SetWindow(static_cast<std::uint64_t>(m_threshold) + kDuplicateThreshold);
    m_inRecovery = true;
    m_recover = sentEnd;
    return true;
  }
  const std::uint32_t acknowledged = a - lastAck;
  m_duplicates = 0;
  if (m_inRecovery) {
    if (a - m_recover <= kHoldLimit) {  // a >= recover: the episode is repaired
      m_inRecovery = false;
      SetWindow(m_threshold);
      return false;
    }
    // Partial: the next hole goes at once; the window gives back what was acknowledged.
    SetWindow(std::max<std::int64_t>(static_cast<std::int64_t>(m_window) - acknowledged + 1, 1));
    return true;
  }
  // Growth only when at least half the window was in use: no growth while idle.
  if (static_cast<std::uint64_t>(inFlight) * 2 < m_window) return false;
  if (m_window < m_threshold) {
    SetWindow(static_cast<std::uint64_t>(m_window) + std::min(acknowledged, m_threshold - m_window));
    return false;
  }
  m_grown += acknowledged;
  if (m_grown >= m_window) {
    m_grown -= m_window;
    SetWindow(static_cast<std::uint64_t>(m_window) + 1);
  }
  return false;
}

void FastWindow::OnTimeout(std::uint32_t lastAck, std::uint32_t sentEnd) {
  m_threshold = std::max((sentEnd - lastAck) / 2, m_lossFloor);
  SetWindow(1);
  m_grown = 0;
  m_duplicates = 0;
  m_inRecovery = sentEnd - lastAck > 1;
  m_recover = sentEnd;
}

void RetransmitTimer::OnSample(Clock::duration roundTrip) {
  const auto rtt = std::max(std::chrono::duration_cast<std::chrono::microseconds>(roundTrip),
                            std::chrono::microseconds(1));
  if (!m_measured) {
    m_measured = true;
    m_srtt = rtt;
    m_rttvar = rtt / 2;
  } else {
    const auto deviation = m_srtt > rtt ? m_srtt - rtt : rtt - m_srtt;
    m_rttvar = (3 * m_rttvar + deviation) / 4;
    m_srtt = (7 * m_srtt + rtt) / 8;
  }
  m_rto = std::clamp(m_srtt + 4 * m_rttvar, kMinRto, kMaxRto);
}

void RetransmitTimer::BackOff() { m_rto = std::min(m_rto * 2, kMaxRto); }

}  // namespace tessel
