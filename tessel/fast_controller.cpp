#include "tessel/fast_controller.h"

#include <algorithm>

namespace tessel {
namespace {

// The standing round trip is the least of the last half round trip, but of at least
// this long: on a short path half a round trip holds too few samples for their least
// to be free of the machine's scheduling.
constexpr FastClock::duration kStandingSpanFloor = std::chrono::milliseconds(2);

double Seconds(FastClock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void StandingRtt::Update(FastClock::duration sample, FastClock::time_point now, FastClock::duration span) {
  while (!m_samples.empty() && m_samples.back().value >= sample) m_samples.pop_back();
  m_samples.push_back({sample, now});
  while (m_samples.size() > 1 && now - m_samples.front().at > span) m_samples.pop_front();
}

FastController::FastController(double initial, double ceiling)
    : m_ceiling(ceiling), m_window(std::clamp(initial, kMinWindow, ceiling)), m_startEnd(0), m_windowAtRound(m_window) {}

void FastController::SetWindow(double pieces) { m_window = std::clamp(pieces, 1.0, m_ceiling); }

FastClock::duration FastController::QueueDelay() const {
  if (m_standing.Empty()) return FastClock::duration::zero();
  return std::max(m_standing.Get() - m_minRtt.Get(), FastClock::duration::zero());
}

FastClock::duration FastController::Target() const {
  // The queue of its own a flow keeps, in time at its rate: pieces / (window / standing).
  const double pieces = m_mode == Mode::Competitive ? m_competingQueue : kQueuePieces;
  const auto own = std::chrono::duration_cast<FastClock::duration>(m_standing.Get() * (pieces / m_window));
  return std::max(own, kQueueFloor);
}

void FastController::OnRtt(FastClock::duration rtt, FastClock::time_point now) {
  rtt = std::max(rtt, FastClock::duration(std::chrono::microseconds(1)));
  m_srtt = m_srtt == FastClock::duration::zero() ? rtt : (7 * m_srtt + rtt) / 8;
  // While competing the queue never drains, and the least round trip of ten seconds
  // would become the competitor's queue: it is kept until a shorter one comes.
  if (m_mode != Mode::Competitive || rtt <= m_minRtt.Get()) m_minRtt.Update(rtt, now);
  m_standing.Update(rtt, now, std::max(m_srtt / 2, kStandingSpanFloor));
  const FastClock::duration queue = QueueDelay();
  m_roundLeast = std::min(m_roundLeast, queue);
}

double FastController::OwnQueue() const {
  return std::max(0.0, m_window * (1 - Seconds(m_minRtt.Get()) / Seconds(m_standing.Get())));
}

void FastController::OnAck(std::uint32_t delivered, std::uint32_t inFlight, bool roundEnded, FastClock::time_point now) {
  m_roundDelivered += delivered;
  if (delivered > 0 && HaveRtt()) {
    const bool below = QueueDelay() <= Target();
    // No growth for a window the sender does not use: an idle or paced connection
    // would otherwise build one it never tested.
    const bool used = 2.0 * inFlight >= m_window;
    if (m_mode == Mode::Start) {
      if (!below) {
        m_mode = Mode::Default;
        m_velocity = 1;
        m_direction = 0;
        m_sameDirection = 0;
      } else if (used) {
        SetWindow(m_window + delivered * (m_window < m_startEnd ? 1.0 : 0.5));
      }
    } else {
      const double pieces = m_mode == Mode::Competitive ? m_competingQueue : kQueuePieces;
      const double step = m_velocity * pieces * delivered / m_window;
      if (!below) {
        SetWindow(std::max(m_window - step, kMinWindow));
      } else if (used) {
        SetWindow(m_window + step);
      }
    }
  }
  if (roundEnded) EndRound(now);
}

void FastController::OnLoss() { m_lossInRound = true; }

void FastController::OnTimeout() {
  m_startEnd = std::max(m_window / 2, kMinWindow);
  SetWindow(1);
  m_mode = Mode::Start;
  m_velocity = 1;
  m_direction = 0;
  m_sameDirection = 0;
}

void FastController::EndRound(FastClock::time_point now) {
  if (m_mode != Mode::Start) {
    const int direction = m_window > m_windowAtRound ? 1 : (m_window < m_windowAtRound ? -1 : 0);
    if (direction != 0 && direction == m_direction) {
      // Copa doubles only after three rounds the same way: in equilibrium the window
      // goes one way for up to two and a half.
      if (++m_sameDirection >= 3) m_velocity = std::min(m_velocity * 2, std::max(1.0, m_window / 8));
    } else {
      m_velocity = 1;
      m_sameDirection = 0;
    }
    m_direction = direction;
  }
  m_windowAtRound = m_window;

  double rate = 0;  // pieces per second delivered in the round
  if (m_roundStart != FastClock::time_point{} && now > m_roundStart && HaveRtt()) {
    // No round is shorter than the least round trip: one that seems so is the
    // acknowledgements of a repaired loss coming in a bunch.
    rate = m_roundDelivered / std::max(Seconds(now - m_roundStart), Seconds(m_minRtt.Get()));
    m_deliveryRate.Update(rate, now);
  }
  if (m_roundLeast != FastClock::duration::max()) {
    for (int i = 7; i > 0; --i) m_leastOf[i] = m_leastOf[i - 1];
    m_leastOf[0] = m_roundLeast;
    ++m_rounds;
  }
  if (m_rounds >= 8 && m_mode != Mode::Start) {
    const bool stood = *std::min_element(m_leastOf, m_leastOf + 8) >= kStandingQueue;
    // What of the queue is not this flow's: at its least in the round, in pieces at the
    // rate the bottleneck has been seen to deliver beyond this flow's own rate.
    const double others = Seconds(m_roundLeast) * std::max(0.0, m_deliveryRate.Get() - rate);
    const bool sign = m_mode == Mode::Default ? stood : others < kOthersQueue;
    if (sign != m_changing) {
      m_changing = sign;
      m_changeSince = now;
      m_changeRounds = 0;
    }
    if (sign) ++m_changeRounds;
    if (m_mode == Mode::Default && sign && m_changeRounds >= 3 && now - m_changeSince >= kCompetitorFor) {
      m_mode = Mode::Competitive;
      // From the queue the flow holds now, so that its rate does not fall at the switch.
      m_competingQueue = std::max(kQueuePieces, OwnQueue());
      m_competingStart = true;
      m_changing = false;
    } else if (m_mode == Mode::Competitive && sign && m_changeRounds >= 20 && now - m_changeSince >= kCompetitorGoneFor) {
      m_mode = Mode::Default;
      m_changing = false;
    }
  }
  if (m_mode == Mode::Competitive) {
    // As a loss-based flow does with its window: one piece more per round trip, half
    // after a loss. A piece more of window is worth the fraction of the window that is
    // queued as a piece of queue (the rest is the path's), so the queue of its own grows
    // by that fraction: grown by whole pieces, it would outrun the competitor by the
    // ratio of round trip to queueing delay. Before the first loss the flow takes a
    // quarter more per round trip: the competitor held the queue before this flow found
    // it, and at its pace the flow would reach an equal share only after many losses.
    if (m_lossInRound) {
      // Once per loss episode, as Reno halves once per window: the losses of one
      // overflow are found over the round after it too.
      if (m_rounds > m_episodeEnd) {
        m_competingQueue = std::max(kQueuePieces, m_competingQueue / 2);
        m_competingStart = false;
        m_episodeEnd = m_rounds + 1;
      }
    } else {
      m_competingQueue += m_competingStart ? std::max(1.0, m_competingQueue / 4) : OwnQueue() / m_window;
    }
  }
  m_lossInRound = false;
  m_roundLeast = FastClock::duration::max();
  m_roundDelivered = 0;
  m_roundStart = now;
}

double FastController::PacingRate() const {
  if (!HaveRtt()) return 0;
  // Faster than the window's rate, so that pacing only smooths the bursts: twice while
  // starting (the window grows within the round), a quarter more afterwards.
  const double gain = m_mode == Mode::Start ? 2.0 : 1.25;
  return gain * m_window / std::max(Seconds(m_standing.Get()), 1e-6);
}

void Pacer::Refill(double rate, FastClock::time_point now) {
  m_unpaced = rate <= 0;
  if (m_unpaced) return;
  const double depth = std::max(2.0, rate * kBurstSeconds);
  if (m_stamp != FastClock::time_point{}) m_tokens += rate * Seconds(now - m_stamp);
  m_tokens = std::min(m_tokens, depth);
  m_stamp = now;
}

FastClock::time_point Pacer::NextAt(double rate) const {
  if (rate <= 0 || m_tokens >= 1) return m_stamp;
  // Rounded up: a wake-up before the piece is earned finds no token and waits again, and
  // with wider intermediates (x87) the quotient can come out a hair short of its value.
  return m_stamp + std::chrono::ceil<FastClock::duration>(std::chrono::duration<double>((1 - m_tokens) / rate));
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
  // RFC 6298's time-out, but at least three round trips: on a path of steady delay the
  // variation shrinks to nothing, and the probe after a round trip of silence, and its
  // answer, must come first.
  m_rto = std::clamp(std::max(m_srtt + 4 * m_rttvar, 3 * m_srtt), kMinRto, kMaxRto);
}

void RetransmitTimer::BackOff() { m_rto = std::min(m_rto * 2, kMaxRto); }

}  // namespace tessel
