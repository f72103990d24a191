#include "tessel/steady_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outside/scribe/scribe.h"
#include "platform/event.h"
#include "testing/message_pipe.h"
#include "testing/steady_exchange.h"

namespace tessel {
namespace {

using namespace std::chrono_literals;
using testing_support::Describe;
using testing_support::ExchangeSizes;
using testing_support::g_received;
using testing_support::MessagePipe;
using testing_support::PackageOf;
using testing_support::PipeConditions;
using testing_support::Received;
using testing_support::ReceiveSlot;

constexpr int kAloneSlot = testing_support::kReceiveSlots - 1;

TEST(SteadyExchange, EverySizeInOrderAndIntactWithoutLoss) {
  EXPECT_EQ(ExchangeSizes({}, 0, 1, 1, 480s), "");
}

TEST(SteadyExchange, EverySizeInOrderAndIntactWithFivePercentLoss) {
  // Pairs run side by side, each exchanging every 24th size in both directions over a
  // lossy pipe of its own, so that the run stays short under the sanitizers and Wine.
  PipeConditions lossy;
  lossy.loss = 0.05;
  lossy.seed = 100;
  EXPECT_EQ(testing_support::ExchangeEverySizeInPairs(lossy, 24, 480s), "");
}

TEST(SteadyExchange, DuplicatesReorderingAndDelayChangeNothing) {
  PipeConditions rough;
  rough.duplication = 0.05;
  rough.reorder = 0.05;
  rough.delay = 1ms;
  rough.seed = 3;
  EXPECT_EQ(ExchangeSizes(rough, 60, 1900, 3, 300s), "");
}

// Polls observable state until it holds; generous, for a slow and busy machine.
template <typename Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// One steady object whose peer is the test itself, on end 0 of the pipe.
class SteadyAlone : public ::testing::Test {
 protected:
  SteadyAlone() : m_protocol(ReceiveSlot(kAloneSlot), &m_pipe.End(1), 5) {
    g_received[kAloneSlot] = &m_received;
    m_pipe.Capture(1, true);
  }
  ~SteadyAlone() override { m_protocol.Stop(); }
  // What the object sent, accumulated until the predicate holds over all of it.
  template <typename Predicate>
  std::vector<std::vector<std::uint8_t>> SentUntil(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!predicate(m_sent) && std::chrono::steady_clock::now() < deadline) {
      m_pipe.WaitCaptured(1, 1, 100ms);
      auto more = m_pipe.TakeCaptured(1);
      m_sent.insert(m_sent.end(), more.begin(), more.end());
    }
    return m_sent;
  }
  std::vector<std::vector<std::uint8_t>> SentCount(std::size_t count) {
    return SentUntil([count](const auto& sent) { return sent.size() >= count; });
  }
  static bool HasSequence(const std::vector<std::vector<std::uint8_t>>& sent, std::size_t from, std::uint32_t sequence) {
    for (std::size_t i = from; i < sent.size(); ++i)
      if (PieceHeader::Read(sent[i].data()).cmd == kCmdData && PieceHeader::Read(sent[i].data()).sequenceN == sequence)
        return true;
    return false;
  }
  void Ack(std::uint32_t value) {
    std::uint8_t ack[kAckSize];
    WriteAck(ack, value);
    m_pipe.Inject(1, ack, sizeof ack);
  }
  MessagePipe m_pipe;
  Received m_received;
  CSteadyProtocol m_protocol;
  std::vector<std::vector<std::uint8_t>> m_sent;
};

TEST_F(SteadyAlone, TheQueueHoldsSixteenPackages) {
  const auto data = PackageOf(100, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m_protocol.Send(data.data(), 100, 0), 0);
  EXPECT_EQ(m_protocol.Send(data.data(), 100, 0), -1);
  EXPECT_EQ(m_protocol.Send(data.data(), 0, 0), -1);
  EXPECT_EQ(m_protocol.Send(nullptr, 10, 0), -1);
  EXPECT_EQ(m_protocol.Send(data.data(), static_cast<int>(kMaxPackage) + 1, 0), -1);
  m_protocol.Start();  // the sender takes one at least: the queue accepts again
  EXPECT_TRUE(WaitUntil([&] { return m_protocol.Send(data.data(), 100, 0) == 0; }));
}

TEST_F(SteadyAlone, WithoutAcknowledgementsOnlyTheFirstPieceIsInFlightAndNoAckIsSent) {
  m_protocol.Start();
  const auto data = PackageOf(3000, 0);
  ASSERT_EQ(m_protocol.Send(data.data(), 3000, 0), 0);
  // Piece 0, and again every 500 ms while the peer is silent (a lost first piece must
  // not stall the connection); nothing else, and no acknowledgement: no data came here.
  const auto sent = SentCount(3);
  ASSERT_GE(sent.size(), 3u);
  for (const auto& message : sent) {
    const PieceHeader h = PieceHeader::Read(message.data());
    EXPECT_EQ(h.cmd, kCmdData);
    EXPECT_EQ(h.sequenceN, 0u);
  }
}

TEST_F(SteadyAlone, RepeatedAcknowledgementsResendThePiece) {
  m_protocol.Start();
  const auto data = PackageOf(5000, 0);
  ASSERT_EQ(m_protocol.Send(data.data(), 5000, 0), 0);
  SentCount(1);
  Ack(1);  // window 3: pieces 1, 2 and 3 go out
  auto sent = SentUntil([](const auto& all) { return HasSequence(all, 0, 3); });
  ASSERT_EQ(sent.size(), 4u);
  const std::size_t before = sent.size();
  for (int i = 0; i < 3; ++i) Ack(1);
  // The fourth 1 resends piece 1, however the sender's wake-ups fall; new pieces may
  // go out as well as the window opens.
  sent = SentUntil([before](const auto& all) { return HasSequence(all, before, 1); });
  EXPECT_TRUE(HasSequence(sent, before, 1));
  const auto state = m_protocol.Sender().Snapshot();
  EXPECT_EQ(state.sameAckCnt, 4u);
  EXPECT_EQ(state.lastAck, 1u);
}

TEST_F(SteadyAlone, RuntsAndMismatchedLengthsAreIgnoredAndAcknowledgementsReachTheSender) {
  m_protocol.Start();
  std::uint8_t sixteen[16] = {0x00, 0x04};
  m_pipe.Inject(1, sixteen, sizeof sixteen);
  std::uint8_t ack[kAckSize];
  WriteAck(ack, 0);
  m_pipe.Inject(1, ack, 19);  // length does not match the header
  m_pipe.Inject(1, ack, sizeof ack);
  // Handled in order: once the whole one counts, the mismatched one before it was dropped.
  EXPECT_TRUE(WaitUntil([&] { return m_protocol.Sender().Snapshot().sameAckCnt >= 1; }));
  EXPECT_EQ(m_protocol.Sender().Snapshot().sameAckCnt, 1u);
  EXPECT_TRUE(m_pipe.TakeCaptured(1).empty());  // no data piece came: no acknowledgement goes
}

TEST_F(SteadyAlone, AfterTheTransportRefusedOnceEverySendFailsWithMinusNine) {
  m_pipe.ForceSendResult(1, -1);
  m_protocol.Start();
  const auto data = PackageOf(10, 0);
  ASSERT_EQ(m_protocol.Send(data.data(), 10, 0), 0);
  EXPECT_TRUE(WaitUntil([&] { return m_protocol.Send(data.data(), 10, 0) == -9; }));
  m_pipe.ForceSendResult(1, std::nullopt);
  EXPECT_EQ(m_protocol.Send(data.data(), 10, 0), -9);  // for the rest of its life
}

// The acknowledgement worker starts on the receiving thread with the first data piece.
// A piece being handled while Stop runs must not start it after Stop stopped it: once
// Stop has returned, nothing of the object sends any more.
TEST(SteadyLifecycle, NoAcknowledgementWorkerOutlivesStop) {
  MessagePipe pipe;
  CSteadyProtocol protocol(nullptr, &pipe.End(1), 5);
  platform::Event held(platform::Event::Kind::ManualReset);
  // Holds the receiving thread inside the handling of the data piece until Stop has
  // closed the transport, that is until the stop is well under way.
  ScribeManager::instance()->setSink([&](const ScribeLine& line) {
    if (line.source == "RecvPackage" && line.text.rfind("[PROTO]process recv pieces", 0) == 0) {
      held.Set();
      pipe.WaitClosed(1, 30s);
    }
  });
  protocol.Start();
  const auto piece = [] {
    std::vector<std::uint8_t> bytes(kHeaderSize + 1, 0x61);
    PieceHeader h;
    h.cmd = kCmdData;
    h.pieceT = 1;
    h.dataLen = 1;
    h.Write(bytes.data());
    return bytes;
  }();
  pipe.Inject(1, piece.data(), static_cast<int>(piece.size()));
  ASSERT_TRUE(held.WaitFor(30s));
  protocol.Stop();
  ScribeManager::instance()->setSink(nullptr);
  EXPECT_FALSE(protocol.Receiver().AcknowledgingRunning());
}

// Start after Stop runs both workers again on the same numbering; repeated Starts and
// Stops change nothing.
TEST(SteadyLifecycle, StartAfterStopRunsTheWorkersAgain) {
  MessagePipe pipe;
  Received received[2];
  g_received[0] = &received[0];
  g_received[1] = &received[1];
  CSteadyProtocol side0(ReceiveSlot(0), &pipe.End(0), 10);
  CSteadyProtocol side1(ReceiveSlot(1), &pipe.End(1), 11);
  EXPECT_EQ(side0.Start(), 0);
  EXPECT_EQ(side0.Start(), 0);
  side1.Start();
  const auto first = PackageOf(2000, 1);
  ASSERT_EQ(side0.Send(first.data(), 2000, 0), 0);
  ASSERT_TRUE(received[1].WaitFor(1, 30s)) << Describe(side0);
  EXPECT_TRUE(side0.Stop());
  EXPECT_TRUE(side0.Stop());
  EXPECT_EQ(pipe.CloseCount(0), 1);
  pipe.Reopen(0);
  EXPECT_EQ(side0.Start(), 0);
  const auto second = PackageOf(3000, 2);
  ASSERT_EQ(side0.Send(second.data(), 3000, 0), 0);
  ASSERT_TRUE(received[1].WaitFor(2, 30s)) << Describe(side0);
  ASSERT_EQ(side1.Send(first.data(), 2000, 0), 0);  // and it receives again
  ASSERT_TRUE(received[0].WaitFor(1, 30s)) << Describe(side1);
  EXPECT_EQ(received[1].Take()[1], second);
  side1.Stop();
  side0.Stop();
}

TEST_F(SteadyAlone, ProtoLinesCarryTheirSourceNames) {
  std::mutex mutex;
  std::vector<ScribeLine> lines;
  ScribeManager::instance()->setSink([&](const ScribeLine& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  m_protocol.Start();
  const auto data = PackageOf(10, 0);
  m_protocol.Send(data.data(), 10, 0);
  SentCount(1);
  m_protocol.Stop();
  ScribeManager::instance()->setSink(nullptr);
  const auto has = [&](const std::string& source, const std::string& text) {
    for (const auto& line : lines)
      if (line.source == source && line.text.find(text) == 0 && line.level == 1 && line.frontend == "P2P") return true;
    return false;
  };
  EXPECT_TRUE(has("SendPackage", "[PROTO]start p2p package sending routine..."));
  EXPECT_TRUE(has("RecvPackage", "[PROTO]start p2p package recving routine..."));
  EXPECT_TRUE(has("SendPackage", "[PROTO]SplitPackage. AddPackage Length:10"));
  EXPECT_TRUE(has("SendPackage", "[PROTO]SendPieces. ver:0,cmd:1, piece_n:0, piece_t:1, package_n:0, sequence_n:0, datalen:10, data:"));
}

}  // namespace
}  // namespace tessel
