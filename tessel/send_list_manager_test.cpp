#include "tessel/send_list_manager.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tessel/piece_header.h"

namespace tessel {
namespace {

std::vector<std::uint8_t> Package(std::uint32_t size) {
  std::vector<std::uint8_t> data(size);
  std::iota(data.begin(), data.end(), 0);
  return data;
}

PieceHeader HeaderOf(const std::uint8_t* piece) { return PieceHeader::Read(piece); }

TEST(SendListManager, SplittingNumbersPiecesAcrossPackages) {
  SendListManager list;
  const auto big = Package(2000);
  list.SplitPackage(big.data(), 2000);
  ASSERT_EQ(list.m_pieces.size(), 3u);
  const std::uint32_t lengths[] = {860, 860, 280};
  for (std::uint8_t i = 0; i < 3; ++i) {
    const PieceHeader h = HeaderOf(list.m_pieces[i]);
    EXPECT_EQ(h.cmd, kCmdData);
    EXPECT_EQ(h.pieceN, i);
    EXPECT_EQ(h.pieceT, 3);
    EXPECT_EQ(h.packageN, 0u);
    EXPECT_EQ(h.sequenceN, i);
    EXPECT_EQ(h.dataLen, lengths[i]);
    EXPECT_EQ(list.m_pieces[i][0], 0x00);
    EXPECT_EQ(list.m_pieces[i][1], 0x04);
    EXPECT_EQ(std::vector<std::uint8_t>(list.m_pieces[i] + 16, list.m_pieces[i] + 16 + lengths[i]),
              std::vector<std::uint8_t>(big.begin() + 860 * i, big.begin() + 860 * i + lengths[i]));
  }
  const auto exact = Package(860);
  const auto oneMore = Package(861);
  list.SplitPackage(exact.data(), 860);
  list.SplitPackage(oneMore.data(), 861);
  ASSERT_EQ(list.m_pieces.size(), 6u);
  EXPECT_EQ(HeaderOf(list.m_pieces[3]).pieceT, 1);
  EXPECT_EQ(HeaderOf(list.m_pieces[3]).dataLen, 860u);
  EXPECT_EQ(HeaderOf(list.m_pieces[3]).sequenceN, 3u);
  EXPECT_EQ(HeaderOf(list.m_pieces[3]).packageN, 1u);
  EXPECT_EQ(HeaderOf(list.m_pieces[5]).dataLen, 1u);
  EXPECT_EQ(HeaderOf(list.m_pieces[5]).packageN, 2u);
  EXPECT_EQ(list.m_sequenceCounter, 6u);
}

TEST(SendListManager, TheWorkedStartOfAConnection) {
  SendListManager list;
  const auto data = Package(2000);
  list.SplitPackage(data.data(), 2000);
  EXPECT_EQ(list.m_limit, 1u);
  ASSERT_EQ(list.NextPiece(), list.m_pieces[0]);
  EXPECT_EQ(list.NextPiece(), nullptr);  // window 1: one piece in flight
  EXPECT_TRUE(list.OnAck(1));
  EXPECT_EQ(list.m_lastAck, 1u);
  EXPECT_EQ(list.m_congestionWindow, 1720u);
  EXPECT_EQ(list.m_window, 3u);
  EXPECT_EQ(list.GetThePiece2Send(), nullptr);
  list.Release();
  EXPECT_EQ(list.m_confirmSN, 1u);
  EXPECT_EQ(list.m_limit, 3u);
  ASSERT_EQ(list.m_pieces.size(), 2u);
  EXPECT_EQ(HeaderOf(list.NextPiece()).sequenceN, 1u);
  EXPECT_EQ(HeaderOf(list.NextPiece()).sequenceN, 2u);
  EXPECT_EQ(list.NextPiece(), nullptr);
}

TEST(SendListManager, FourEqualAcknowledgementsResendTheMissingPiece) {
  SendListManager list;
  const auto data = Package(5000);  // pieces 0-5
  list.SplitPackage(data.data(), 5000);
  list.NextPiece();
  list.OnAck(1);  // new: LastAck 1, count 1
  list.Release();
  std::uint32_t congestion = list.m_congestionWindow;
  for (std::uint32_t count = 2; count <= 3; ++count) {
    EXPECT_TRUE(list.OnAck(1));
    EXPECT_EQ(list.m_sameAckCnt, count);
    congestion += SendListManager::kMss;
    EXPECT_EQ(list.m_congestionWindow, congestion);
    EXPECT_EQ(list.m_window, congestion / SendListManager::kMss);
    EXPECT_EQ(list.GetThePiece2Send(), nullptr);
  }
  EXPECT_TRUE(list.OnAck(1));  // the fourth
  EXPECT_EQ(list.m_sameAckCnt, 4u);
  EXPECT_EQ(list.m_threshold, congestion / 2);
  EXPECT_EQ(list.m_congestionWindow, congestion / 2 + 3 * SendListManager::kMss);
  EXPECT_EQ(list.m_window, list.m_congestionWindow / SendListManager::kMss + 1);
  ASSERT_NE(list.GetThePiece2Send(), nullptr);
  EXPECT_EQ(HeaderOf(list.GetThePiece2Send()).sequenceN, 1u);
  EXPECT_TRUE(list.OnAck(1));  // a fifth resends again
  EXPECT_EQ(HeaderOf(list.GetThePiece2Send()).sequenceN, 1u);
  EXPECT_TRUE(list.OnAck(2));
  EXPECT_EQ(list.m_sameAckCnt, 1u);
  EXPECT_EQ(list.GetThePiece2Send(), nullptr);
}

TEST(SendListManager, LowerAcknowledgementsChangeNothing) {
  SendListManager list;
  const auto data = Package(5000);
  list.SplitPackage(data.data(), 5000);
  list.NextPiece();
  list.OnAck(1);
  const auto before = list.Snapshot();
  EXPECT_FALSE(list.OnAck(0));
  const auto after = list.Snapshot();
  EXPECT_EQ(after.lastAck, before.lastAck);
  EXPECT_EQ(after.sameAckCnt, before.sameAckCnt);
  EXPECT_EQ(after.congestionWindow, before.congestionWindow);
  EXPECT_EQ(after.window, before.window);
}

TEST(SendListManager, CongestionAvoidanceAboveTheThreshold) {
  SendListManager list;
  const auto data = Package(860);
  list.SplitPackage(data.data(), 860);
  list.NextPiece();
  list.m_threshold = 1000;
  list.m_congestionWindow = 1720;
  list.OnAck(1);
  EXPECT_EQ(list.m_congestionWindow, 1720u + 860u * 860u / 1720u + 860u / 8u);  // 2257
  EXPECT_EQ(list.m_window, 2257u / 860u + 1);
}

TEST(SendListManager, TheBacklogHoldsPackagesBeyondEightWindows) {
  SendListManager list;
  const auto data = Package(860);
  int split = 0;
  while (!list.BacklogFull()) {
    list.SplitPackage(data.data(), 860);
    ++split;
  }
  EXPECT_EQ(split, 9);  // 9 - 0 > 8 x 1
  list.NextPiece();
  list.OnAck(1);  // window 3
  list.Release();
  EXPECT_FALSE(list.BacklogFull());
}

// An acknowledgement beyond what was sent would put ConfirmSN past next, and the window
// arithmetic would then stall the sender for good; it is ignored, and the honest
// acknowledgements that follow carry the exchange to its end.
TEST(SendListManager, AcknowledgementsBeyondWhatWasSentAreIgnored) {
  SendListManager list;
  const auto data = Package(1720);
  list.SplitPackage(data.data(), 1720);  // pieces 0, 1
  ASSERT_NE(list.NextPiece(), nullptr);  // piece 0 out
  const auto before = list.Snapshot();
  for (const std::uint32_t hostile : {5u, 2u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(list.OnAck(hostile));
    list.Release();
  }
  const auto after = list.Snapshot();
  EXPECT_EQ(after.lastAck, before.lastAck);
  EXPECT_EQ(after.confirmSN, before.confirmSN);
  EXPECT_EQ(after.window, before.window);
  EXPECT_EQ(after.listed, 2u);
  EXPECT_TRUE(list.OnAck(1));
  list.Release();
  ASSERT_NE(list.NextPiece(), nullptr);  // piece 1 out
  EXPECT_TRUE(list.OnAck(2));
  list.Release();
  EXPECT_TRUE(list.m_pieces.empty());
  list.SplitPackage(data.data(), 10);
  EXPECT_NE(list.NextPiece(), nullptr);  // the window is open
}

// With a flagged peer: prompt resends of every hole of a loss episode, and a timer that
// resends the missing piece when acknowledgements stop.
TEST(SendListManager, FastModeResendsEveryHoleAndRunsOnTheTimer) {
  using Clock = SendListManager::Clock;
  using namespace std::chrono_literals;
  SendListManager list(true);
  const auto data = Package(8600);  // pieces 0-9
  list.SplitPackage(data.data(), 8600);
  list.SplitPackage(data.data(), 8600);  // 10-19
  const Clock::time_point t0 = Clock::now();
  ASSERT_NE(list.NextPiece(t0), nullptr);
  EXPECT_EQ(list.NextPiece(t0), nullptr);  // the original window of one until the peer shows the flag
  list.EnterFastMode(t0);
  EXPECT_TRUE(list.Fast());
  EXPECT_TRUE(list.OnAck(1, t0 + 2ms));
  list.Release();
  int sent = 1;
  while (list.NextPiece(t0 + 2ms)) ++sent;
  EXPECT_EQ(sent, 1 + static_cast<int>(list.Snapshot().window));
  // Pieces 3 and 6 lost: the receiver repeats 3 at once for every later piece.
  list.OnAck(3, t0 + 4ms);
  for (int i = 0; i < 2; ++i) list.OnAck(3, t0 + 4ms);
  EXPECT_EQ(list.TakeResend(), nullptr);
  list.OnAck(3, t0 + 4ms);  // the third repeat
  const std::uint8_t* resend = list.TakeResend();
  ASSERT_NE(resend, nullptr);
  EXPECT_EQ(HeaderOf(resend).sequenceN, 3u);
  EXPECT_EQ(list.TakeResend(), nullptr);  // once
  list.OnAck(6, t0 + 6ms);                // partial: the next hole at once
  resend = list.TakeResend();
  ASSERT_NE(resend, nullptr);
  EXPECT_EQ(HeaderOf(resend).sequenceN, 6u);
  list.Release();
  // Then silence: the timer runs out after the measured time-out, resends, backs off.
  EXPECT_TRUE(list.TimerArmed());
  const auto rto = list.Timer().Rto();
  EXPECT_EQ(list.OnTimer(t0 + 6ms + rto - 1ms), nullptr);
  resend = list.OnTimer(t0 + 6ms + rto);
  ASSERT_NE(resend, nullptr);
  EXPECT_EQ(HeaderOf(resend).sequenceN, 6u);
  EXPECT_EQ(list.Snapshot().window, 1u);
  EXPECT_EQ(list.Timer().Rto(), 2 * rto);
  // Everything acknowledged: the timer stops, and the client's queue gets room again.
  EXPECT_TRUE(list.OnAck(list.Snapshot().sentEnd, t0 + 100ms));
  list.Release();
  EXPECT_FALSE(list.TimerArmed());
  EXPECT_FALSE(list.BacklogFull());
}

// A burst loss (a queue overflowing): the receiver's blocks tell which pieces beyond
// the first hole arrived; every hole goes once, as acknowledgements make room, within
// one episode, and no reported piece goes again.
TEST(SendListManager, TheScoreboardResendsEveryHoleOfABurstOnce) {
  SendListManager list(true);
  const auto data = Package(8600);
  for (int i = 0; i < 5; ++i) list.SplitPackage(data.data(), 8600);  // pieces 0-49
  const auto t0 = SendListManager::Clock::now();
  list.NextPiece(t0);
  list.EnterFastMode(t0);
  list.OnAck(1, t0);
  list.Release();
  list.m_window = 40;  // as if the window had opened
  while (list.NextPiece(t0)) {
  }
  ASSERT_EQ(list.Snapshot().sentEnd, 41u);
  // 10..29 lost; 30..40 arrive, each acknowledged at once with the run it extends.
  list.OnAck(10, t0);
  list.Release();
  for (std::uint32_t held = 30; held <= 40; ++held) {
    const AckBlock block{30, held + 1};
    list.OnAck(10, t0, &block);
  }
  std::vector<std::uint32_t> resent;
  while (const std::uint8_t* piece = list.TakeResend()) resent.push_back(HeaderOf(piece).sequenceN);
  // Three repeats started the episode (10), eight more made room for eight more holes.
  std::vector<std::uint32_t> expected;
  for (std::uint32_t s = 10; s < 19; ++s) expected.push_back(s);
  EXPECT_EQ(resent, expected);
  // The resent 10 arrives: a partial acknowledgement, room for two more.
  list.OnAck(11, t0);
  while (const std::uint8_t* piece = list.TakeResend()) resent.push_back(HeaderOf(piece).sequenceN);
  EXPECT_EQ(resent.back(), 20u);
  // A hostile block (beyond what was sent, or reversed) marks nothing.
  const AckBlock beyond{21, 100};
  const AckBlock reversed{25, 21};
  list.OnAck(11, t0, &beyond);
  list.OnAck(11, t0, &reversed);
  while (const std::uint8_t* piece = list.TakeResend()) resent.push_back(HeaderOf(piece).sequenceN);
  EXPECT_EQ(resent.back(), 22u);
  for (const std::uint32_t s : resent) EXPECT_LT(s, 30u);
}

TEST(PieceHeader, FastFlagIsBitFourOfTheControlWord) {
  std::uint8_t ack[kAckSize];
  WriteAck(ack, 5, kFastFlag);
  EXPECT_EQ(ack[0], 0x10);
  EXPECT_EQ(ack[1], 0x08);
  const PieceHeader h = PieceHeader::Read(ack);
  EXPECT_EQ(h.flags, kFastFlag);
  EXPECT_EQ(h.cmd, kCmdAck);
  EXPECT_EQ(h.ver, 0);
  SendListManager list(true);
  const auto data = Package(2000);
  list.SplitPackage(data.data(), 2000);
  for (std::size_t i = 0; i < list.m_pieces.size(); ++i) {
    EXPECT_EQ(list.m_pieces[i][0], 0x10);
    EXPECT_EQ(list.m_pieces[i][1], 0x04);
  }
}

TEST(PieceHeader, AcknowledgementBytes) {
  std::uint8_t ack[kAckSize];
  WriteAck(ack, 5);
  const std::uint8_t expected[kAckSize] = {0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(ack, ack + kAckSize), std::vector<std::uint8_t>(expected, expected + kAckSize));
}

}  // namespace
}  // namespace tessel
