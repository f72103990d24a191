#include "tessel/send_scoreboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessel {
namespace {

using namespace std::chrono_literals;
using Clock = SendScoreboard::Clock;

// A board of `count` pieces, all sent 10 us apart from t0.
struct Board {
  explicit Board(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) board.Append();
    for (std::uint32_t i = 0; i < count; ++i) board.OnSent(i, t0 + i * 10us, false);
  }
  SendScoreboard::AckResult Ack(std::uint32_t value, Clock::duration after, std::uint32_t start = 0,
                                std::uint32_t end = 0) {
    const auto result = board.OnAck(lastAck, value, end ? &start : nullptr, end ? &end : nullptr, t0 + after);
    lastAck = value;
    return result;
  }
  std::vector<std::uint32_t> Lost() {
    std::vector<std::uint32_t> lost;
    while (const auto s = board.NextLost(lastAck)) lost.push_back(*s);
    return lost;
  }
  SendScoreboard board;
  Clock::time_point t0 = Clock::now();
  std::uint32_t lastAck = 0;
};

TEST(SendScoreboard, PiecesHeldBeyondAHoleLeaveThePipeAndThreeOfThemMakeItLost) {
  Board b(20);
  EXPECT_EQ(b.board.Pipe(), 20u);
  const auto first = b.Ack(2, 40ms);
  EXPECT_EQ(first.delivered, 2u);
  ASSERT_TRUE(first.roundTrip);
  EXPECT_EQ(*first.roundTrip, 40ms - 10us);  // of the newest of them, piece 1
  // 2, 3, 4 missing; 5..8 held.
  const auto held = b.Ack(2, 41ms, 5, 9);
  EXPECT_EQ(held.delivered, 4u);
  EXPECT_EQ(b.board.Pipe(), 14u);
  EXPECT_EQ(b.board.Held(), 4u);
  EXPECT_TRUE(b.board.DetectLosses(2, 20, b.t0 + 41ms, 0ms));
  EXPECT_EQ(b.board.Pipe(), 11u);  // lost pieces are not out either
  EXPECT_EQ(b.Lost(), (std::vector<std::uint32_t>{2, 3, 4}));
  // A repeated report changes nothing.
  b.Ack(2, 42ms, 5, 9);
  EXPECT_FALSE(b.board.DetectLosses(2, 20, b.t0 + 42ms, 0ms));
  EXPECT_EQ(b.board.Held(), 4u);
  // The repairs arrive: the value jumps past the held pieces, which count once.
  for (std::uint32_t s = 2; s < 5; ++s) b.board.OnSent(s, b.t0 + 45ms, true);
  const auto repaired = b.Ack(9, 85ms);
  EXPECT_EQ(repaired.delivered, 3u);
  EXPECT_FALSE(repaired.roundTrip);  // resent pieces time nothing
  EXPECT_EQ(b.board.Held(), 0u);
  EXPECT_EQ(b.board.Pipe(), 11u);
}

TEST(SendScoreboard, ALateTailAndALostRepairAreFoundByTheirSendTimes) {
  Board b(6);
  // 4 and 5 arrive, 3 does not: fewer than three beyond it, so it is lost only once a
  // round trip and the reordering allowance have passed since it went out.
  b.Ack(3, 40ms);
  b.Ack(3, 41ms, 4, 6);
  EXPECT_FALSE(b.board.DetectLosses(3, 6, b.t0 + 41ms, 2ms));
  ASSERT_TRUE(b.board.ReorderDeadline());
  EXPECT_EQ(*b.board.ReorderDeadline(), b.t0 + 30us + (41ms - 50us) + 2ms);
  EXPECT_TRUE(b.board.DetectLosses(3, 6, *b.board.ReorderDeadline(), 2ms));
  EXPECT_EQ(b.Lost(), std::vector<std::uint32_t>{3});
  // The repair is lost too: a piece sent after it arrives, and in time so is the repair.
  b.board.OnSent(3, b.t0 + 50ms, true);
  b.board.Append();
  b.board.OnSent(6, b.t0 + 51ms, false);
  b.Ack(3, 91ms, 4, 7);
  EXPECT_TRUE(b.board.DetectLosses(3, 7, b.t0 + 95ms, 2ms));
  EXPECT_EQ(b.Lost(), std::vector<std::uint32_t>{3});
}

TEST(SendScoreboard, ATimeOutTakesEverythingOutAsLostAndPiecesFromBeforeTimeNothing) {
  Board b(8);
  b.Ack(2, 40ms, 4, 5);
  b.board.MarkAllLost(2, 8);
  EXPECT_EQ(b.board.Pipe(), 0u);
  EXPECT_EQ(b.Lost(), (std::vector<std::uint32_t>{2, 3, 5, 6, 7}));  // 4 is held

  // Pieces sent before the fast mode began may have gone more than once.
  SendScoreboard board;
  for (int i = 0; i < 4; ++i) board.Append();
  const auto t0 = Clock::now();
  board.Begin(1, 4, t0);
  EXPECT_EQ(board.Pipe(), 3u);
  const auto result = board.OnAck(1, 4, nullptr, nullptr, t0 + 40ms);
  EXPECT_EQ(result.delivered, 3u);
  EXPECT_FALSE(result.roundTrip);
}

}  // namespace
}  // namespace tessel
