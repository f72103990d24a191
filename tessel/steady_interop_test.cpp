// The fast mode against peers with and without it: every pairing exchanges every
// package size intact and in order over a rough link, and a peer without the flag sees
// exactly the original pieces and acknowledgements once it has answered.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tessel/piece_header.h"
#include "tessel/send_list_manager.h"
#include "tessel/steady_protocol.h"
#include "testing/message_pipe.h"
#include "testing/steady_exchange.h"

namespace tessel {
namespace {

using namespace std::chrono_literals;
using testing_support::ExchangeSides;
using testing_support::MessagePipe;
using testing_support::PackageOf;
using testing_support::PipeConditions;
using testing_support::Received;

SteadyOptions Mode(bool fast) {
  SteadyOptions options;
  options.fast = fast;
  return options;
}

struct Pairing {
  const char* name;
  bool fast0, fast1;
  friend void PrintTo(const Pairing& pairing, std::ostream* out) { *out << pairing.name; }
};

class SteadyInterop : public ::testing::TestWithParam<Pairing> {};

TEST_P(SteadyInterop, EverySizeIntactAndInOrderWithLossDuplicationAndReordering) {
  PipeConditions rough;
  rough.loss = 0.02;
  rough.duplication = 0.02;
  rough.reorder = 0.02;
  rough.seed = 500;
  const ExchangeSides sides{Mode(GetParam().fast0), Mode(GetParam().fast1)};
  // Pairs side by side (a lost piece costs an original-mode direction four 50 ms
  // periods), each over its own pipe with every 24th size in both directions.
  EXPECT_EQ(testing_support::ExchangeEverySizeInPairs(rough, 24, 480s, sides), "");
}

INSTANTIATE_TEST_SUITE_P(SteadyPairings, SteadyInterop,
                         ::testing::Values(Pairing{"FastWithFast", true, true}, Pairing{"FastWithOriginal", true, false},
                                           Pairing{"OriginalWithFast", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pieces an object without the flag makes of the packages, by sequence number.
std::map<std::uint32_t, std::vector<std::uint8_t>> OriginalPiecesOf(const std::vector<int>& sizes) {
  SendListManager reference;
  for (const int size : sizes) {
    const auto data = PackageOf(size, 0);
    reference.SplitPackage(data.data(), static_cast<std::uint32_t>(size));
  }
  std::map<std::uint32_t, std::vector<std::uint8_t>> pieces;
  for (std::size_t i = 0; i < reference.m_pieces.size(); ++i) {
    const std::uint8_t* piece = reference.m_pieces[i];
    const PieceHeader h = PieceHeader::Read(piece);
    pieces[h.sequenceN].assign(piece, piece + kHeaderSize + h.dataLen);
  }
  return pieces;
}

// A fast object (end 0) speaks first to one without the flag (end 1): its first piece
// carries the flag, as it must to offer the fast mode. Once the peer's first
// acknowledgement has shown that it lacks the flag, everything the fast object sends,
// pieces made before included, is the original form to the byte, and acknowledgements
// come only with the 50 ms repeats.
TEST(SteadyInteropCapture, AfterTheFirstExchangeAnOriginalPeerSeesTheOriginalFormToTheByte) {
  const std::vector<int> sizes = {1, 860, 861, 2000, 10368, 4000, 5};
  MessagePipe pipe;
  pipe.Capture(0, true);
  Received received[2];
  testing_support::g_received[0] = &received[0];
  testing_support::g_received[1] = &received[1];
  CSteadyProtocol fast(testing_support::ReceiveSlot(0), &pipe.End(0), 1, Mode(true));
  CSteadyProtocol original(testing_support::ReceiveSlot(1), &pipe.End(1), 2, Mode(false));
  const auto begin = std::chrono::steady_clock::now();
  fast.Start();
  original.Start();
  const auto send = [](CSteadyProtocol& side, int size) {
    const auto data = PackageOf(size, 0);
    while (side.Send(data.data(), size, 0) == -1) std::this_thread::sleep_for(1ms);
  };
  send(fast, sizes[0]);
  for (auto wait = 0ms; !fast.Receiver().PeerUnflagged() && wait < 10s; wait += 1ms) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(fast.Receiver().PeerUnflagged());
  const auto firstExchange = pipe.TakeCaptured(0);
  for (std::size_t i = 1; i < sizes.size(); ++i) send(fast, sizes[i]);
  for (const int size : sizes) send(original, size);
  EXPECT_TRUE(received[1].WaitFor(sizes.size(), 120s)) << testing_support::Describe(fast);
  EXPECT_TRUE(received[0].WaitFor(sizes.size(), 120s)) << testing_support::Describe(original);
  original.Stop();
  fast.Stop();
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  const auto afterwards = pipe.TakeCaptured(0);
  EXPECT_FALSE(fast.Sender().Snapshot().fast);

  auto expected = OriginalPiecesOf(sizes);
  std::map<std::uint32_t, int> seen;
  // The first exchange: the original form with the flag bit set.
  ASSERT_FALSE(firstExchange.empty());
  for (auto message : firstExchange) {
    ASSERT_GT(message.size(), kHeaderSize);
    EXPECT_EQ(message[0] & 0x10, 0x10);
    message[0] &= static_cast<std::uint8_t>(~0x10);
    const PieceHeader h = PieceHeader::Read(message.data());
    ASSERT_EQ(h.cmd, kCmdData);
    EXPECT_EQ(message, expected[h.sequenceN]) << "piece " << h.sequenceN;
    ++seen[h.sequenceN];
  }
  // Then no bit masked.
  std::size_t acks = 0;
  for (const auto& message : afterwards) {
    ASSERT_GT(message.size(), kHeaderSize);
    const PieceHeader h = PieceHeader::Read(message.data());
    if (h.cmd == kCmdAck) {
      ++acks;
      std::uint8_t form[kAckSize];
      WriteAck(form, PieceHeader::Load32(message.data() + kHeaderSize));
      EXPECT_EQ(message, std::vector<std::uint8_t>(form, form + kAckSize));
    } else {
      ASSERT_EQ(h.cmd, kCmdData);
      ASSERT_TRUE(expected.count(h.sequenceN)) << h.sequenceN;
      EXPECT_EQ(message, expected[h.sequenceN]) << "piece " << h.sequenceN;
      ++seen[h.sequenceN];
    }
  }
  EXPECT_EQ(seen.size(), expected.size());
  // Only the worker's 50 ms repeats: never more acknowledgements than periods passed
  // (a paused machine gives fewer, never more).
  ASSERT_GT(acks, 0u);
  EXPECT_LE(acks, static_cast<std::size_t>(elapsed / 50ms) + 1);
}

// Two fast objects find each other: both run the fast mode, and their prompt
// acknowledgements outnumber the 50 ms repeats by far.
TEST(SteadyInteropCapture, TwoFastPeersRunTheFastMode) {
  MessagePipe pipe;
  pipe.Capture(1, true);
  Received received;
  testing_support::g_received[0] = &received;
  CSteadyProtocol sender(nullptr, &pipe.End(0), 1);
  CSteadyProtocol receiver(testing_support::ReceiveSlot(0), &pipe.End(1), 2);
  const auto begin = std::chrono::steady_clock::now();
  sender.Start();
  receiver.Start();
  const auto data = PackageOf(10368, 0);
  constexpr int kPackages = 200;
  for (int i = 0; i < kPackages; ++i)
    while (sender.Send(data.data(), 10368, 0) == -1) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(received.WaitFor(kPackages, 120s)) << testing_support::Describe(sender);
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  receiver.Stop();
  sender.Stop();
  EXPECT_TRUE(sender.Sender().Snapshot().fast);
  std::size_t acks = 0;
  for (const auto& message : pipe.TakeCaptured(1)) {
    const PieceHeader h = PieceHeader::Read(message.data());
    if (h.cmd == kCmdAck) {
      EXPECT_EQ(h.flags, kFastFlag);
      ++acks;
    }
  }
  EXPECT_GT(acks, static_cast<std::size_t>(elapsed / 50ms) + 10);
}

}  // namespace
}  // namespace tessel
