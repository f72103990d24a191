#include "tessel/fast_window.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

using namespace std::chrono_literals;

TEST(FastWindow, SlowStartThenOnePiecePerWindowUpToTheCeiling) {
  FastWindow window(10, 40);
  std::uint32_t acked = 0;
  // Every acknowledgement confirms 2 pieces of a full window: slow start adds 2 each.
  window.OnAck(acked + 2, acked, acked + window.Window());
  acked += 2;
  EXPECT_EQ(window.Window(), 12u);
  for (int i = 0; i < 100; ++i, acked += 2) window.OnAck(acked + 2, acked, acked + window.Window());
  EXPECT_EQ(window.Window(), 40u);  // the ceiling

  FastWindow avoiding(10, 1000, 2);
  avoiding.OnTimeout(0, 40);  // threshold 20, window 1, a recovery up to 40
  avoiding.OnAck(40, 0, 40);  // the recovery ends: window = threshold
  ASSERT_EQ(avoiding.Window(), 20u);
  acked = 40;
  for (int i = 0; i < 10; ++i, ++acked) avoiding.OnAck(acked + 1, acked, acked + 20);
  EXPECT_EQ(avoiding.Window(), 20u);  // ten pieces of a window of twenty: not yet
  for (int i = 0; i < 10; ++i, ++acked) avoiding.OnAck(acked + 1, acked, acked + 20);
  EXPECT_EQ(avoiding.Window(), 21u);
}

TEST(FastWindow, NoGrowthWhileIdleOrPaced) {
  FastWindow window(10, 1000);
  // Five pieces out of a window of ten at most, acknowledgement after acknowledgement.
  for (std::uint32_t acked = 0; acked < 1000; acked += 2) window.OnAck(acked + 2, acked, acked + 4);
  EXPECT_EQ(window.Window(), 10u);
  // The receiver's periodic repeats with nothing outstanding are no loss signal either.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(window.OnAck(1000, 1000, 1000));
  EXPECT_EQ(window.Window(), 10u);
  EXPECT_FALSE(window.InRecovery());
}

TEST(FastWindow, ThreeRepeatsResendAndEveryPartialAcknowledgementResendsTheNextHole) {
  FastWindow window(40, 1000, 2);
  // Pieces 10..49 out; 10, 14 and 20 lost.
  EXPECT_FALSE(window.OnAck(10, 10, 50));
  EXPECT_FALSE(window.OnAck(10, 10, 50));
  EXPECT_TRUE(window.OnAck(10, 10, 50));  // the third repeat: 10 again at once
  EXPECT_TRUE(window.InRecovery());
  EXPECT_EQ(window.Threshold(), 28u);      // 0.7 of the 40 out
  EXPECT_EQ(window.Window(), 31u);
  EXPECT_FALSE(window.OnAck(10, 10, 50));  // further repeats inflate, resend nothing
  EXPECT_EQ(window.Window(), 32u);
  EXPECT_TRUE(window.OnAck(14, 10, 50));   // partial: 14 at once
  EXPECT_EQ(window.Window(), 29u);         // 32 - 4 + 1
  EXPECT_TRUE(window.OnAck(20, 14, 50));   // partial: 20 at once
  EXPECT_FALSE(window.OnAck(50, 20, 52));  // all of the episode: recovery over
  EXPECT_FALSE(window.InRecovery());
  EXPECT_EQ(window.Window(), 28u);
}

TEST(FastWindow, WithFewPiecesOutFewerRepeatsSuffice) {
  FastWindow two(10, 1000);
  EXPECT_TRUE(two.OnAck(5, 5, 7));  // 5 and 6 out, 6 arrived: 5 again at once
  FastWindow three(10, 1000);
  EXPECT_FALSE(three.OnAck(5, 5, 8));
  EXPECT_TRUE(three.OnAck(5, 5, 8));
}

TEST(FastWindow, ATimeOutFallsBackToOnePieceAndRepairsTheRestOnPartialAcknowledgements) {
  FastWindow window(30, 1000, 2);
  window.OnTimeout(100, 130);
  EXPECT_EQ(window.Window(), 1u);
  EXPECT_EQ(window.Threshold(), 15u);
  EXPECT_TRUE(window.OnAck(105, 100, 130));  // the next hole at once
  EXPECT_EQ(window.Window(), 1u);
  EXPECT_FALSE(window.OnAck(130, 105, 130));
  EXPECT_EQ(window.Window(), 15u);
  // A loss never leaves less than the floor as the threshold.
  FastWindow floored(30, 1000, 32);
  floored.OnTimeout(100, 110);
  EXPECT_EQ(floored.Threshold(), 32u);
  // A single piece out: nothing to recover beyond it.
  FastWindow single(10, 1000);
  single.OnTimeout(7, 8);
  EXPECT_FALSE(single.InRecovery());
  EXPECT_FALSE(single.OnAck(7, 7, 8));
  EXPECT_FALSE(single.OnAck(7, 7, 8));
  EXPECT_FALSE(single.OnAck(7, 7, 8));  // already being resent by the timer
}

TEST(RetransmitTimer, FollowsTheMeasuredRoundTripAndBacksOff) {
  RetransmitTimer timer;
  EXPECT_EQ(timer.Rto(), 500ms);  // before any measurement
  timer.OnSample(40ms);
  EXPECT_EQ(timer.Rto(), 120ms);  // 40 + 4 x 20
  for (int i = 0; i < 50; ++i) timer.OnSample(40ms);
  EXPECT_LT(timer.Rto(), 45ms);
  EXPECT_GE(timer.Rto(), 40ms);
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
