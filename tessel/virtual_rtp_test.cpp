/*
 * These tests check the block format that Send produces, the rules by which a receiver accepts or
 * drops blocks, and the life of the receiving thread. Many feed messages straight into
 * ProcessMessage, so a delivery has happened by the time the call returns. Those with a real
 * thread go through a message pipe and must wait. The callback is a plain function without a user
 * pointer, so deliveries collect in one global list that has to be emptied before each test.
 */
#include "tessel/virtual_rtp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tessel/piece_header.h"
#include "testing/message_pipe.h"

namespace tessel {
namespace {

struct Delivery {
  std::vector<std::uint8_t> data;
  int streamKind;
};
std::mutex g_mutex;  // guards g_deliveries: filled on a receiving thread, read by tests
std::vector<Delivery> g_deliveries;

int OnPacket(const void* data, int length, int streamKind) {
  std::lock_guard lock(g_mutex);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The bytes are copied because the packet buffer is given back once the callback returns.
  g_deliveries.push_back({std::vector<std::uint8_t>(bytes, bytes + length), streamKind});
  return length;
}

// Builds one message by hand. The length sets both the header field and the real size, so a test
// that wants them to disagree changes the field afterwards.
std::vector<std::uint8_t> Block(std::uint16_t kind, std::uint32_t id, std::uint32_t total, std::uint32_t number,
                                std::uint32_t length, std::uint8_t fill) {
  std::vector<std::uint8_t> message(CVirtualRtp::kHeaderSize + length, fill);
  message[0] = static_cast<std::uint8_t>(kind);
  message[1] = static_cast<std::uint8_t>(kind >> 8);
  message[2] = message[3] = 0;
  PieceHeader::Store32(&message[4], id);
  PieceHeader::Store32(&message[8], total);
  PieceHeader::Store32(&message[12], number);
  PieceHeader::Store32(&message[16], length);
  return message;
}

// Polls for up to 30 seconds and returns false if the count is not reached. The lock is dropped
// before each sleep so that the callback can add its packet.
bool WaitForDeliveries(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(g_mutex);
      if (g_deliveries.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class VirtualRtpTest : public ::testing::Test {
 protected:
  VirtualRtpTest() : m_rtp(&OnPacket, &m_pipe.End(0), 1) {
    std::lock_guard lock(g_mutex);
    g_deliveries.clear();
  }
  // Runs the receiving code on the test's own thread; m_rtp is never started here, so nothing
  // competes for its tables.
  void Feed(const std::vector<std::uint8_t>& message) {
    m_rtp.ProcessMessage(message.data(), static_cast<int>(message.size()));
  }
  std::vector<Delivery> Deliveries() {
    std::lock_guard lock(g_mutex);
    return g_deliveries;
  }
  // Declared before m_rtp, which keeps a pointer to one of its ends: the pipe is built first and
  // destroyed last.
  testing_support::MessagePipe m_pipe;
  CVirtualRtp m_rtp;
};

TEST_F(VirtualRtpTest, PacketsAreCutIntoBlocksOf600) {
  m_pipe.Capture(0, true);
  const std::vector<std::uint8_t> data(1201, 0x5A);
  EXPECT_EQ(m_rtp.Send(data.data(), 1200, 0), 1);
  EXPECT_EQ(m_rtp.Send(data.data(), 1201, 0), 1);
  EXPECT_EQ(m_rtp.Send(data.data(), 0, 0), 0);
  EXPECT_EQ(m_rtp.Send(nullptr, 5, 0), 0);
  const auto sent = m_pipe.TakeCaptured(0);
  ASSERT_EQ(sent.size(), 5u);
  // Each row is packet id, total length, block number and block length. 1200 bytes fill two blocks
  // exactly, and one byte more needs a third. The two refused calls add no messages.
  const std::uint32_t expected[][4] = {{1, 1200, 1, 600}, {1, 1200, 2, 600}, {2, 1201, 1, 600}, {2, 1201, 2, 600}, {2, 1201, 3, 1}};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(PieceHeader::Load32(&sent[i][4]), expected[i][0]);
    EXPECT_EQ(PieceHeader::Load32(&sent[i][8]), expected[i][1]);
    EXPECT_EQ(PieceHeader::Load32(&sent[i][12]), expected[i][2]);
    EXPECT_EQ(PieceHeader::Load32(&sent[i][16]), expected[i][3]);
    EXPECT_EQ(sent[i].size(), 20 + expected[i][3]);
  }
}

TEST_F(VirtualRtpTest, StreamsCountSeparatelyAndOtherKindsCarryIdZero) {
  m_pipe.Capture(0, true);
  const std::uint8_t byte = 1;
  m_rtp.Send(&byte, 1, 1);
  m_rtp.Send(&byte, 1, 5);
  m_rtp.Send(&byte, 1, 0x10000);  // only the low 16 bits count: stream 0
  const auto sent = m_pipe.TakeCaptured(0);
  ASSERT_EQ(sent.size(), 3u);
  // Stream 1 starts at id 1, and so does stream 0 in the last message, although another stream has
  // sent before it.
  EXPECT_EQ(PieceHeader::Load32(&sent[0][4]), 1u);
  EXPECT_EQ(sent[1][0], 5);
  EXPECT_EQ(PieceHeader::Load32(&sent[1][4]), 0u);
  EXPECT_EQ(PieceHeader::Load32(&sent[2][4]), 1u);
  Feed(sent[1]);  // a receiver skips other stream kinds
  EXPECT_TRUE(Deliveries().empty());
}

TEST_F(VirtualRtpTest, ASingleBlockPacketIsDeliveredOnItsFirstBlock) {
  // Ten bytes make one block, so remaining starts at 1 and the packet is complete at once.
  Feed(Block(0, 1, 10, 1, 10, 7));
  const auto got = Deliveries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, std::vector<std::uint8_t>(10, 7));
  EXPECT_EQ(got[0].streamKind, 0);
}

TEST_F(VirtualRtpTest, ANewerPacketInTheSameSlotAbandonsTheOlder) {
  Feed(Block(0, 1, 1200, 1, 600, 1));   // packet 1, incomplete
  // (11 - 1) % 10 is 0, the slot that packet 1 already holds.
  Feed(Block(0, 11, 1200, 1, 600, 2));  // packet 11 takes slot 0
  Feed(Block(0, 1, 1200, 2, 600, 1));   // packet 1 is older than the slot now: dropped
  EXPECT_TRUE(Deliveries().empty());
  Feed(Block(0, 11, 1200, 2, 600, 3));
  const auto got = Deliveries();
  ASSERT_EQ(got.size(), 1u);
  // The 2 shows that packet 11's first block replaced the one packet 1 had left in the slot.
  EXPECT_EQ(got[0].data[0], 2);
  EXPECT_EQ(got[0].data[600], 3);
}

TEST_F(VirtualRtpTest, NothingOlderThanTheLastDeliveredPacketOfItsStream) {
  // Packets 6 and 7 use slots 5 and 6, so the late block still finds its own slot waiting. Only
  // the last delivered id, 7, turns it away.
  Feed(Block(0, 6, 1200, 1, 600, 6));  // packet 6 waits for its second block
  Feed(Block(0, 7, 10, 1, 10, 7));     // packet 7 delivered
  Feed(Block(0, 6, 1200, 2, 600, 6));  // late: never delivered
  Feed(Block(1, 6, 10, 1, 10, 9));     // stream 1 has its own count
  const auto got = Deliveries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, std::vector<std::uint8_t>(10, 7));
  EXPECT_EQ(got[1].streamKind, 1);
}

TEST_F(VirtualRtpTest, HeadersAreNotTrustedForSizes) {
  // A total of 1000 needs two blocks, but only 50 + 400 bytes are really sent. The packet still
  // has its announced length, with zeros from byte 450 on.
  auto lying = Block(0, 1, 1000, 1, 50, 4);
  PieceHeader::Store32(&lying[16], 1020);  // claims more than the message carries
  auto second = Block(0, 1, 1000, 2, 400, 5);
  Feed(lying);
  Feed(second);
  auto got = Deliveries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data.size(), 1000u);
  EXPECT_EQ(got[0].data[49], 4);
  EXPECT_EQ(got[0].data[50], 5);  // the second block follows the 50 bytes that really came
  // Ids 2 to 4 are newer than the delivered packet 1, so it is the length and block number checks,
  // not the id check, that drop these messages.
  Feed(Block(0, 2, 60001, 1, 10, 1));        // larger than 100 blocks can hold
  Feed(Block(0, 3, 0, 1, 10, 1));            // no length at all
  Feed(Block(0, 4, 600, 101, 10, 1));        // block number beyond the slot
  // One byte short of a full header.
  std::vector<std::uint8_t> runt(19, 0);
  m_rtp.ProcessMessage(runt.data(), 19);
  EXPECT_EQ(Deliveries().size(), 1u);
}

TEST_F(VirtualRtpTest, StopWithoutStartReturnsFalseAndTwoObjectsTalk) {
  // The transport is closed all the same; false says only that no thread was running.
  EXPECT_FALSE(m_rtp.Stop());
  testing_support::MessagePipe pipe;
  CVirtualRtp sender(&OnPacket, &pipe.End(0), 1);
  CVirtualRtp receiver(&OnPacket, &pipe.End(1), 2);
  ASSERT_EQ(receiver.Start(), 0);
  std::vector<std::uint8_t> packet(5000);
  // The values repeat every 256 bytes, which does not divide 600, so neighbouring blocks differ
  // and a misplaced one would show. 5000 bytes travel as eight full blocks and one of 200.
  for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(sender.Send(packet.data(), 5000, 1), 1);
  ASSERT_TRUE(WaitForDeliveries(1));
  EXPECT_TRUE(receiver.Stop());
  const auto got = Deliveries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, packet);
  EXPECT_EQ(got[0].streamKind, 1);
}

// A second Start keeps the one receiving thread; Start after Stop receives again; the
// destructor closes the client's transport only to end a thread that still runs.
TEST(VirtualRtpLifecycle, StartsOnceRestartsAndClosesOnlyWhatRuns) {
  {
    // This test has no fixture to empty the list for it.
    std::lock_guard lock(g_mutex);
    g_deliveries.clear();
  }
  testing_support::MessagePipe pipe;
  {
    CVirtualRtp neverStarted(&OnPacket, &pipe.End(1), 2);
  }
  EXPECT_EQ(pipe.CloseCount(1), 0);
  {
    CVirtualRtp receiver(&OnPacket, &pipe.End(1), 2);
    ASSERT_EQ(receiver.Start(), 0);
    // Had this started a second thread, the assignment to the joinable m_thread would have ended
    // the process.
    ASSERT_EQ(receiver.Start(), 0);
    EXPECT_TRUE(receiver.Stop());
    EXPECT_EQ(pipe.CloseCount(1), 1);
    pipe.Reopen(1);
    ASSERT_EQ(receiver.Start(), 0);
    const std::uint8_t byte = 9;
    CVirtualRtp sender(&OnPacket, &pipe.End(0), 1);
    // The sender is never started: Send works on the calling thread and needs no receiving one.
    // For the same reason its destructor leaves the transport open.
    ASSERT_EQ(sender.Send(&byte, 1, 0), 1);
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_TRUE(receiver.Stop());
    EXPECT_EQ(pipe.CloseCount(1), 2);
  }
  EXPECT_EQ(pipe.CloseCount(1), 2);  // released after an explicit Stop: not closed again
}

}  // namespace
}  // namespace tessel
