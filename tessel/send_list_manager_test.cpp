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

// With a flagged peer: pieces held beyond a hole free the window for repairs, which go
// before new pieces; a silent tail draws a probe about a round trip later; the
// retransmission timer behind it takes everything out as lost and starts from one
// piece; hostile blocks mark nothing.
TEST(SendListManager, FastModeRepairsWithinTheWindowProbesASilentTailAndTimesOut) {
  using Clock = SendListManager::Clock;
  using namespace std::chrono_literals;
  SendListManager list(true);
  const auto data = Package(8600);
  for (int i = 0; i < 4; ++i) list.SplitPackage(data.data(), 8600);  // pieces 0-39
  const Clock::time_point t0 = Clock::now();
  ASSERT_NE(list.NextPiece(t0), nullptr);
  list.EnterFastMode(t0);
  ASSERT_TRUE(list.Fast());
  EXPECT_TRUE(list.OnAck(1, t0 + 40ms));  // from before the fast mode: times nothing
  list.Release();
  bool resend = false;
  std::vector<std::uint32_t> sent;
  // Whatever the window and the pacing let go over the next 20 ms.
  Clock::time_point lastSend{};
  const auto sendAll = [&](Clock::time_point at) {
    sent.clear();
    for (auto t = at; t < at + 20ms; t += 1ms) {
      while (const std::uint8_t* piece = list.NextToSend(t, &resend)) {
        sent.push_back(HeaderOf(piece).sequenceN + (resend ? 1000 : 0));
        lastSend = t;
      }
    }
  };
  sendAll(t0 + 40ms);
  ASSERT_EQ(sent.size(), 10u);  // the initial window, pieces 1-10
  EXPECT_EQ(list.Snapshot().pipe, 10u);
  // 1-3 lost; 4-10 held and reported: the window has room, and the holes go first.
  for (std::uint32_t held = 4; held <= 10; ++held) {
    const AckBlock block{4, held + 1};
    list.OnAck(1, t0 + 80ms, &block);
  }
  sendAll(t0 + 80ms);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(std::vector<std::uint32_t>(sent.begin(), sent.begin() + 3), (std::vector<std::uint32_t>{1001, 1002, 1003}));
  for (std::size_t i = 3; i < sent.size(); ++i) EXPECT_LT(sent[i], 1000u);
  EXPECT_LE(list.Snapshot().pipe, list.Snapshot().window);
  // Everything up to the last new piece arrives but its answer: silence. The probe goes
  // a round trip, its variation and the receiver's wait after the last piece sent,
  // before the timer.
  const std::uint32_t end = list.Snapshot().sentEnd;
  ASSERT_LT(end, 40u);
  EXPECT_TRUE(list.OnAck(end - 1, t0 + 120ms));
  list.Release();
  ASSERT_TRUE(list.NextDeadline(t0 + 120ms));
  const auto& timer = list.Timer();
  const auto probeAt = lastSend + timer.SmoothedRtt() + std::max<Clock::duration>(4 * timer.RttVar(), 1ms) + 1ms;
  EXPECT_EQ(list.OnTimer(probeAt - 1ms), nullptr);
  const std::uint8_t* probe = list.OnTimer(probeAt);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(HeaderOf(probe).sequenceN, end);  // a new piece: there are more
  EXPECT_EQ(list.OnTimer(probeAt + 1ms), nullptr);  // one per silence
  // Still silent a time-out after the probe: the timer takes the outstanding pieces out
  // as lost, with one piece of window.
  const auto rto = list.Timer().Rto();
  EXPECT_EQ(list.OnTimer(probeAt + rto - 1ms), nullptr);
  EXPECT_EQ(list.OnTimer(probeAt + rto), nullptr);
  EXPECT_EQ(list.Snapshot().window, 1u);
  EXPECT_EQ(list.Snapshot().pipe, 0u);
  sendAll(probeAt + rto);
  EXPECT_EQ(sent, std::vector<std::uint32_t>{1000 + end - 1});
  // Hostile blocks (beyond what was sent, reversed, too long) mark nothing.
  const auto before = list.Snapshot();
  for (const AckBlock hostile : {AckBlock{end, end + 5}, AckBlock{end - 1, end - 3}, AckBlock{0, 200}})
    list.OnAck(end - 1, t0 + 200ms, &hostile);
  EXPECT_EQ(list.Snapshot().held, before.held);
  EXPECT_EQ(list.Snapshot().pipe, before.pipe);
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
