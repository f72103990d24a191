// The fast mode's sending arithmetic, counted in pieces:
//
// FastWindow: a NewReno congestion window (with the multiplicative decrease of 0.7
// that later TCP variants use). Slow start, then one piece more per window
// of acknowledged pieces; it grows only while the sender keeps at least half of it in
// use (an idle or paced connection does not build up a window it never tested), and
// never beyond a ceiling tied to what a receiver holds ahead of delivery. Three
// repeated acknowledgements with pieces outstanding (fewer when fewer are out) start a recovery: the missing piece
// goes again at once, and every partial acknowledgement during the recovery sends the
// next hole at once, so a loss episode with many holes is repaired in one round trip
// each rather than four acknowledgement periods each.
//
// RetransmitTimer: the round trip measured as TCP does (smoothed value and variation),
// a time-out of srtt + 4 rttvar between kMinRto and kMaxRto, doubled on every expiry
// until a fresh measurement.
//
// Pure logic; the owner (SendListManager) calls it under its owner's lock.
#pragma once

#include <chrono>
#include <cstdint>

#include "tessel/piece_header.h"

namespace tessel {

// A receiver holds at most kHoldLimit pieces ahead of the next one it expects; a window
// of a quarter of that leaves room for the pieces of packages stuck behind a hole.
inline constexpr std::uint32_t kFastWindowCeiling = kHoldLimit / 4;

class FastWindow {
 public:
  static constexpr std::uint32_t kInitialWindow = 10;
  static constexpr std::uint32_t kDuplicateThreshold = 3;

  // What a loss leaves at least as the threshold: random loss on a long path would
  // otherwise hold the window below what even a paced load needs (32 pieces, 27 KB,
  // far below any queue worth the name; a time-out still drops to one piece).
  static constexpr std::uint32_t kLossFloor = 32;

  explicit FastWindow(std::uint32_t initial = kInitialWindow, std::uint32_t ceiling = kFastWindowCeiling,
                      std::uint32_t lossFloor = kLossFloor);

  // An acknowledgement value a, already checked against what was sent. lastAck is the
  // highest value before it, sentEnd one past the highest piece sent. True when the
  // piece numbered a must go again at once (fast retransmit or a partial
  // acknowledgement in recovery).
  bool OnAck(std::uint32_t a, std::uint32_t lastAck, std::uint32_t sentEnd);
  // The retransmission timer ran out with pieces lastAck..sentEnd outstanding: one
  // piece of window, and a recovery up to sentEnd, whose partial acknowledgements send
  // the further holes at once.
  void OnTimeout(std::uint32_t lastAck, std::uint32_t sentEnd);

  std::uint32_t Window() const { return m_window; }
  std::uint32_t Threshold() const { return m_threshold; }
  bool InRecovery() const { return m_inRecovery; }

 private:
  void SetWindow(std::uint64_t pieces);

  std::uint32_t m_ceiling;
  std::uint32_t m_lossFloor;
  std::uint32_t m_window;
  std::uint32_t m_threshold;
  std::uint32_t m_grown = 0;       // pieces acknowledged since the last +1 in avoidance
  std::uint32_t m_duplicates = 0;  // repeated acknowledgements with pieces outstanding
  bool m_inRecovery = false;
  std::uint32_t m_recover = 0;     // the recovery ends once everything below it is acknowledged
};

class RetransmitTimer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kInitialRto{500'000};  // before any measurement
  static constexpr std::chrono::microseconds kMinRto{20'000};
  static constexpr std::chrono::microseconds kMaxRto{4'000'000};

  void OnSample(Clock::duration roundTrip);
  void BackOff();
  std::chrono::microseconds Rto() const { return m_rto; }
  std::chrono::microseconds SmoothedRtt() const { return m_srtt; }

  void Arm(Clock::time_point from) {
    m_armed = true;
    m_deadline = from + m_rto;
  }
  void Disarm() { m_armed = false; }
  bool Armed() const { return m_armed; }
  Clock::time_point Deadline() const { return m_deadline; }
  bool Expired(Clock::time_point now) const { return m_armed && now >= m_deadline; }

 private:
  bool m_measured = false;
  std::chrono::microseconds m_srtt{0};
  std::chrono::microseconds m_rttvar{0};
  std::chrono::microseconds m_rto{kInitialRto};
  bool m_armed = false;
  Clock::time_point m_deadline{};
};

}  // namespace tessel
