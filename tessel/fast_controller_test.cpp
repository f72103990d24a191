#include "tessel/fast_controller.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

using namespace std::chrono_literals;
using Mode = FastController::Mode;

// Drives a controller through round trips of a bulk sender: a window of pieces out,
// each acknowledged alone with the round trip rtt.
class Rounds {
 public:
  explicit Rounds(FastController& controller) : m_controller(controller) {}
  void Run(int rounds, FastClock::duration rtt, std::uint32_t inFlight = 0) {
    for (int r = 0; r < rounds; ++r) {
      const int acks = std::max(1, static_cast<int>(m_controller.Window()));
      for (int i = 0; i < acks; ++i) {
        m_now += rtt / acks;
        m_controller.OnRtt(rtt, m_now);
        m_controller.OnAck(1, inFlight ? inFlight : m_controller.WindowPieces(), i + 1 == acks, m_now);
      }
    }
  }
  FastClock::time_point Now() const { return m_now; }

 private:
  FastController& m_controller;
  FastClock::time_point m_now = FastClock::now();
};

TEST(FastController, StartsByHalfAWindowPerRoundTripUntilTheQueueGrows) {
  FastController controller;
  Rounds rounds(controller);
  rounds.Run(1, 40ms);
  EXPECT_EQ(controller.CurrentMode(), Mode::Start);
  const double first = controller.Window();
  rounds.Run(4, 40ms);
  EXPECT_NEAR(controller.Window(), first * 1.5 * 1.5 * 1.5 * 1.5, first);
  EXPECT_EQ(controller.CurrentMode(), Mode::Start);
  // A queue of 5 ms: the start ends, and the window comes down towards what keeps only
  // a few pieces queued.
  const double atQueue = controller.Window();
  rounds.Run(1, 45ms);
  EXPECT_EQ(controller.CurrentMode(), Mode::Default);
  rounds.Run(6, 45ms);
  EXPECT_LT(controller.Window(), atQueue);
  // The pacing rate is a little above what the window carries at the standing round trip.
  EXPECT_NEAR(controller.PacingRate(), 1.25 * controller.Window() / 0.045, 1);
}

TEST(FastController, ALossWithoutAQueueChangesNothingAndNoWindowGrowsUnused) {
  FastController controller;
  Rounds rounds(controller);
  rounds.Run(6, 40ms);
  rounds.Run(1, 41ms);  // the start ends at a queue of 1 ms
  ASSERT_EQ(controller.CurrentMode(), Mode::Default);
  rounds.Run(4, 40ms);
  const double window = controller.Window();
  for (int i = 0; i < 5; ++i) {
    controller.OnLoss();
    rounds.Run(1, 40ms);
  }
  EXPECT_GE(controller.Window(), window);  // random loss on an empty queue
  // A paced sender with few pieces out does not grow the window it never uses.
  const double paced = controller.Window();
  rounds.Run(10, 40ms, 2);
  EXPECT_EQ(controller.Window(), paced);
}

TEST(FastController, AQueueThatStandsMakesItCompeteUntilTheCompetitorIsGone) {
  FastController controller;
  Rounds rounds(controller);
  rounds.Run(8, 40ms);
  // Another flow's queue of 20 ms stands: once it has for 100 ms and eight rounds, this
  // flow competes and keeps a share of the queue of its own.
  rounds.Run(4, 60ms);
  EXPECT_EQ(controller.CurrentMode(), Mode::Default);
  rounds.Run(12, 60ms);
  ASSERT_EQ(controller.CurrentMode(), Mode::Competitive);
  const double before = controller.Window();
  rounds.Run(3, 60ms);
  EXPECT_GT(controller.Window(), before);
  // A loss halves the share; the window no longer grows as fast.
  controller.OnLoss();
  rounds.Run(1, 60ms);
  const double afterLoss = controller.Window();
  rounds.Run(1, 60ms);
  EXPECT_LT(controller.Window() - afterLoss, 0.25 * afterLoss);
  // The competitor gone, its queue with it: after a second of that, the flow goes back
  // to aiming at a short queue.
  rounds.Run(10, 40ms);
  EXPECT_EQ(controller.CurrentMode(), Mode::Competitive);
  rounds.Run(30, 40ms);
  EXPECT_EQ(controller.CurrentMode(), Mode::Default);
}

TEST(FastController, ATimeOutStartsAgainFromOnePieceDoublingToHalfTheWindow) {
  FastController controller;
  Rounds rounds(controller);
  rounds.Run(10, 40ms);
  const double window = controller.Window();
  controller.OnTimeout();
  EXPECT_EQ(controller.Window(), 1);
  EXPECT_EQ(controller.CurrentMode(), Mode::Start);
  rounds.Run(3, 40ms);
  EXPECT_EQ(controller.Window(), 8);
  while (controller.Window() < window / 2) rounds.Run(1, 40ms);
  const double half = controller.Window();
  rounds.Run(1, 40ms);
  EXPECT_NEAR(controller.Window(), half * 1.5, 2);
}

TEST(WindowedMin, KeepsTheLeastOfTheWindowAndAgesItOut) {
  WindowedMin least(10s);
  const auto t0 = FastClock::now();
  least.Update(30ms, t0);
  least.Update(20ms, t0 + 1s);
  least.Update(25ms, t0 + 6s);
  least.Update(40ms, t0 + 9s);
  EXPECT_EQ(least.Get(), 20ms);
  least.Update(40ms, t0 + 12s);  // 20 ms is older than the window: the next best of it
  EXPECT_EQ(least.Get(), 25ms);
  least.Update(40ms, t0 + 20s);
  EXPECT_EQ(least.Get(), 40ms);
}

TEST(StandingRtt, IsTheLeastOfTheLastSpan) {
  StandingRtt standing;
  const auto t0 = FastClock::now();
  standing.Update(50ms, t0, 20ms);
  standing.Update(45ms, t0 + 5ms, 20ms);
  standing.Update(60ms, t0 + 10ms, 20ms);
  EXPECT_EQ(standing.Get(), 45ms);
  standing.Update(70ms, t0 + 30ms, 20ms);  // 45 ms is out of the span
  EXPECT_EQ(standing.Get(), 60ms);
}

TEST(Pacer, SpreadsPiecesAtTheRateWithShortBursts) {
  Pacer pacer;
  const auto t0 = FastClock::now();
  EXPECT_TRUE(pacer.Take(1000, t0));
  EXPECT_TRUE(pacer.Take(1000, t0));
  EXPECT_FALSE(pacer.Take(1000, t0));  // two milliseconds' worth
  EXPECT_EQ(pacer.NextAt(1000), t0 + 1ms);
  EXPECT_TRUE(pacer.Take(1000, t0 + 1ms));
  EXPECT_FALSE(pacer.Take(1000, t0 + 1ms));
  // After a pause, no more than the burst.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(pacer.Take(1000, t0 + 1s));
  EXPECT_FALSE(pacer.Take(1000, t0 + 1s));
  EXPECT_TRUE(pacer.Take(0, t0 + 1s));  // no rate: unpaced
}

TEST(RetransmitTimer, FollowsTheMeasuredRoundTripAndBacksOff) {
  RetransmitTimer timer;
  EXPECT_EQ(timer.Rto(), 500ms);  // before any measurement
  timer.OnSample(100ms);
  EXPECT_EQ(timer.Rto(), 300ms);  // 100 + 4 x 50
  for (int i = 0; i < 50; ++i) timer.OnSample(40ms);
  EXPECT_GE(timer.Rto(), 120ms);  // never less than three round trips
  EXPECT_LT(timer.Rto(), 125ms);
  timer.OnSample(1ms);
  for (int i = 0; i < 50; ++i) timer.OnSample(1ms);
  EXPECT_EQ(timer.Rto(), RetransmitTimer::kMinRto);
  timer.BackOff();
  EXPECT_EQ(timer.Rto(), 2 * RetransmitTimer::kMinRto);
  for (int i = 0; i < 20; ++i) timer.BackOff();
  EXPECT_EQ(timer.Rto(), RetransmitTimer::kMaxRto);
  timer.OnSample(1ms);  // a fresh measurement ends the back-off
  EXPECT_EQ(timer.Rto(), RetransmitTimer::kMinRto);

  const auto start = RetransmitTimer::Clock::now();
  timer.Arm(start);
  EXPECT_FALSE(timer.Expired(start + RetransmitTimer::kMinRto - 1ms));
  EXPECT_TRUE(timer.Expired(start + RetransmitTimer::kMinRto));
  timer.Disarm();
  EXPECT_FALSE(timer.Expired(start + 1h));
}

}  // namespace
}  // namespace tessel
