// The fast mode's congestion control, counted in pieces; see tessel/README.md for the
// rationale and the papers and RFCs it follows.
//
// FastController: a delay-based window after Copa (Arun and Balakrishnan, NSDI 2018).
// The queueing delay is the standing round trip (the least one over the last half round
// trip) above the least one over ten seconds; the window grows while the sender's rate
// is below a target that falls as the queue grows, and shrinks above it, by a step that
// doubles while it keeps going one way. In equilibrium every flow keeps a few pieces of
// its own in the bottleneck's queue, so flows of this kind share equally and keep the
// queue short, and a loss that comes while the queue is short (a lossy link, not a full
// queue) changes nothing. A queue that never drains although this flow holds back
// means a competitor that fills queues until they overflow: then the flow competes as
// that one does, one piece more of its own queue per round trip and half of it after a
// loss, until the queue drains again. It starts by growing half a window per round trip
// until the queue grows, so that it overshoots a queue as deep as the path by at most
// half of it.
//
// Pacer: spreads the window's pieces at the controller's rate, with bursts of at most
// about two milliseconds of it (the sending thread's waits have millisecond steps).
//
// RetransmitTimer: the round trip measured as TCP does (RFC 6298: smoothed value and
// variation), a time-out of srtt + 4 rttvar between kMinRto and kMaxRto, doubled on
// every expiry until a fresh measurement.
//
// Pure logic; the owner (SendListManager) calls it under its owner's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "tessel/piece_header.h"
#include "tessel/ring_queue.h"

namespace tessel {

using FastClock = std::chrono::steady_clock;

// A receiver holds at most kHoldLimit pieces ahead of the next one it expects; a window
// of a quarter of that leaves room for the pieces of packages stuck behind a hole.
inline constexpr std::uint32_t kFastWindowCeiling = kHoldLimit / 4;

// The best of the samples of the last `window` (the least with std::less_equal, the
// most with std::greater_equal), kept as three candidates from different parts of it:
// the windowed filter of Kathleen Nichols, as TCP BBR keeps its estimates.
template <typename T, typename AtLeastAsGood>
class WindowedBest {
 public:
  explicit WindowedBest(FastClock::duration window) : m_window(window) {}
  void Update(T sample, FastClock::time_point now) {
    const AtLeastAsGood better;
    const Sample fresh{sample, now};
    if (!m_any || better(sample, m_best[0].value) || now - m_best[2].at > m_window) {
      m_best[0] = m_best[1] = m_best[2] = fresh;
      m_any = true;
      return;
    }
    if (better(sample, m_best[1].value)) {
      m_best[1] = m_best[2] = fresh;
    } else if (better(sample, m_best[2].value)) {
      m_best[2] = fresh;
    }
    // The best one has aged out: the next ones move up.
    const FastClock::duration age = now - m_best[0].at;
    if (age > m_window) {
      m_best[0] = m_best[1];
      m_best[1] = m_best[2];
      m_best[2] = fresh;
      if (now - m_best[0].at > m_window) {
        m_best[0] = m_best[1];
        m_best[1] = m_best[2];
      }
    } else if (m_best[1].at == m_best[0].at && age > m_window / 4) {
      m_best[1] = m_best[2] = fresh;
    } else if (m_best[2].at == m_best[1].at && age > m_window / 2) {
      m_best[2] = fresh;
    }
  }
  bool Empty() const { return !m_any; }
  T Get() const { return m_best[0].value; }

 private:
  struct Sample {
    T value;
    FastClock::time_point at;
  };
  FastClock::duration m_window;
  bool m_any = false;
  Sample m_best[3] = {};
};
using WindowedMin = WindowedBest<FastClock::duration, std::less_equal<FastClock::duration>>;
using WindowedMax = WindowedBest<double, std::greater_equal<double>>;

// The least round trip of the samples of the last span (which the caller may change),
// exactly: samples in arrival order, each one that a later smaller one makes irrelevant
// dropped at once.
class StandingRtt {
 public:
  void Update(FastClock::duration sample, FastClock::time_point now, FastClock::duration span);
  bool Empty() const { return m_samples.empty(); }
  FastClock::duration Get() const { return m_samples.front().value; }

 private:
  struct Sample {
    FastClock::duration value;
    FastClock::time_point at;
  };
  RingQueue<Sample> m_samples;  // ascending in both time and value
};

class FastController {
 public:
  enum class Mode { Start, Default, Competitive };
  static constexpr double kInitialWindow = 10;
  static constexpr double kMinWindow = 2;
  // Pieces of its own each flow keeps in the queue, and the least queueing delay aimed
  // at: below it, a delay is the machine's scheduling rather than a queue.
  static constexpr double kQueuePieces = 4;
  static constexpr FastClock::duration kQueueFloor = std::chrono::microseconds(500);
  // A queue that has not come below this within eight rounds stands: flows of this
  // kind keep kQueuePieces each (half a millisecond at 50 Mbit/s), a burst of an older
  // client's window drains within a few rounds, so a competitor that fills queues
  // holds it; when it has stood this long, the flow competes.
  static constexpr FastClock::duration kStandingQueue = std::chrono::milliseconds(2);
  static constexpr FastClock::duration kCompetitorFor = std::chrono::milliseconds(100);
  // Competing ends once what of the queue is not this flow's own has come below this
  // many pieces for this long.
  static constexpr double kOthersQueue = 8;
  static constexpr FastClock::duration kCompetitorGoneFor = std::chrono::seconds(1);

  explicit FastController(double initial = kInitialWindow, double ceiling = kFastWindowCeiling);

  // A round trip measured by an acknowledgement.
  void OnRtt(FastClock::duration rtt, FastClock::time_point now);
  // An acknowledgement delivered that many pieces (cumulatively or out of order) while
  // inFlight pieces were out; roundEnded when it covered the last piece sent when the
  // round began.
  void OnAck(std::uint32_t delivered, std::uint32_t inFlight, bool roundEnded, FastClock::time_point now);
  // Pieces were found lost (once per round counts).
  void OnLoss();
  // The retransmission timer ran out: one piece, and a new start up to half the window.
  void OnTimeout();

  double Window() const { return m_window; }
  std::uint32_t WindowPieces() const { return static_cast<std::uint32_t>(m_window); }
  // Pieces per second; 0 before any round trip is known.
  double PacingRate() const;
  Mode CurrentMode() const { return m_mode; }
  bool HaveRtt() const { return !m_standing.Empty(); }
  FastClock::duration MinRtt() const { return m_minRtt.Get(); }
  FastClock::duration Standing() const { return m_standing.Get(); }
  FastClock::duration Smoothed() const { return m_srtt; }
  FastClock::duration QueueDelay() const;

 private:
  void SetWindow(double pieces);
  // The queueing delay this flow aims at now.
  FastClock::duration Target() const;
  // Pieces of this flow's own in the queue, by its window beyond its share of the path.
  double OwnQueue() const;
  void EndRound(FastClock::time_point now);

  double m_ceiling;
  double m_window;
  Mode m_mode = Mode::Start;
  // The start grows by half a window per round trip, and after a time-out doubles up
  // to here first.
  double m_startEnd;
  WindowedMin m_minRtt{std::chrono::seconds(10)};
  StandingRtt m_standing;
  FastClock::duration m_srtt{0};
  // The step: v of Copa, doubled per round while the window keeps going one way.
  double m_velocity = 1;
  int m_direction = 0;
  int m_sameDirection = 0;
  double m_windowAtRound;
  // Per round: when it began, the pieces it delivered, its least queueing delay.
  FastClock::time_point m_roundStart{};
  double m_roundDelivered = 0;
  FastClock::duration m_roundLeast = FastClock::duration::max();
  // The bottleneck's rate as this flow has seen it deliver, pieces per second.
  WindowedMax m_deliveryRate{std::chrono::seconds(10)};
  // The least queueing delay of each of the last eight rounds.
  FastClock::duration m_leastOf[8] = {};
  int m_rounds = 0;
  // Since when (and for how many rounds) the sign for a change of mode has held.
  FastClock::time_point m_changeSince{};
  int m_changeRounds = 0;
  bool m_changing = false;
  // Competing: the pieces of its own the flow keeps queued, grown per round, halved
  // per loss round.
  double m_competingQueue = kQueuePieces;
  bool m_competingStart = false;  // growing it by a quarter per round, until the first loss
  int m_episodeEnd = 0;           // losses found up to this round belong to the last halving
  bool m_lossInRound = false;
};

class Pacer {
 public:
  // Adds what the rate (pieces per second, 0 unpaced) has earned since the last time.
  void Refill(double rate, FastClock::time_point now);
  // May a piece go now? Takes it if so.
  bool Take() {
    if (m_unpaced) return true;
    if (m_tokens < 1) return false;
    m_tokens -= 1;
    return true;
  }
  bool Take(double rate, FastClock::time_point now) {
    Refill(rate, now);
    return Take();
  }
  // When the next piece may go at that rate.
  FastClock::time_point NextAt(double rate) const;

 private:
  bool m_unpaced = true;
  static constexpr double kBurstSeconds = 0.002;
  double m_tokens = 2;
  FastClock::time_point m_stamp{};
};

class RetransmitTimer {
 public:
  using Clock = FastClock;
  static constexpr std::chrono::microseconds kInitialRto{500'000};  // before any measurement
  static constexpr std::chrono::microseconds kMinRto{20'000};
  static constexpr std::chrono::microseconds kMaxRto{4'000'000};

  void OnSample(Clock::duration roundTrip);
  void BackOff();
  std::chrono::microseconds Rto() const { return m_rto; }
  std::chrono::microseconds SmoothedRtt() const { return m_srtt; }
  std::chrono::microseconds RttVar() const { return m_rttvar; }
  bool Measured() const { return m_measured; }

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
