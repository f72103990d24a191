#include "tessel/piece_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel {
namespace {

std::vector<std::uint8_t> Piece(std::uint32_t package, std::uint32_t sequence, std::uint8_t n, std::uint8_t total,
                                const std::string& payload) {
  std::vector<std::uint8_t> bytes(kHeaderSize + payload.size());
  PieceHeader h;
  h.cmd = kCmdData;
  h.pieceN = n;
  h.pieceT = total;
  h.packageN = package;
  h.sequenceN = sequence;
  h.dataLen = static_cast<std::uint32_t>(payload.size());
  h.Write(bytes.data());
  std::copy(payload.begin(), payload.end(), bytes.begin() + kHeaderSize);
  return bytes;
}

class PieceAssemblerTest : public ::testing::Test {
 protected:
  void Accept(const std::vector<std::uint8_t>& piece) {
    m_assembler.Accept(piece.data(), static_cast<std::uint32_t>(piece.size()));
  }
  std::vector<std::string> m_delivered;
  PieceAssembler m_assembler{[this](const std::uint8_t* data, int length) {
    m_delivered.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  }};
};

TEST_F(PieceAssemblerTest, OutOfOrderPiecesOfOnePackage) {
  Accept(Piece(0, 0, 0, 3, "aa"));
  EXPECT_EQ(m_assembler.NextExpected(), 1u);
  Accept(Piece(0, 2, 2, 3, "cc"));
  EXPECT_EQ(m_assembler.NextExpected(), 1u);
  EXPECT_TRUE(m_delivered.empty());
  Accept(Piece(0, 1, 1, 3, "bb"));
  EXPECT_EQ(m_delivered, std::vector<std::string>{"aabbcc"});
  EXPECT_EQ(m_assembler.NextExpected(), 3u);
  EXPECT_EQ(m_assembler.PiecesWaiting(), 0u);
}

TEST_F(PieceAssemblerTest, ALaterPackageWaitsForTheEarlierOne) {
  Accept(Piece(1, 2, 0, 1, "second"));
  EXPECT_TRUE(m_delivered.empty());
  Accept(Piece(0, 0, 0, 2, "fi"));
  Accept(Piece(0, 1, 1, 2, "rst"));
  EXPECT_EQ(m_delivered, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(m_assembler.NextPackage(), 2u);
  EXPECT_EQ(m_assembler.NextExpected(), 3u);
}

TEST_F(PieceAssemblerTest, DuplicatesAreStoredOnceButMayMoveTheAcknowledgement) {
  Accept(Piece(0, 0, 0, 3, "a"));
  Accept(Piece(0, 2, 2, 3, "c"));
  Accept(Piece(0, 2, 2, 3, "c"));  // a duplicate: nothing new
  EXPECT_EQ(m_assembler.PiecesWaiting(), 2u);
  EXPECT_EQ(m_assembler.NextExpected(), 1u);
  Accept(Piece(0, 1, 1, 3, "b"));
  EXPECT_EQ(m_delivered, std::vector<std::string>{"abc"});
  // A duplicate equal to next expected advances it, though it is not stored.
  PieceAssembler other([](const std::uint8_t*, int) {});
  const auto p0 = Piece(0, 0, 0, 2, "x");
  other.Accept(p0.data(), static_cast<std::uint32_t>(p0.size()));
  EXPECT_EQ(other.NextExpected(), 1u);
}

TEST_F(PieceAssemblerTest, PiecesOfDeliveredPackagesChangeNothing) {
  Accept(Piece(0, 0, 0, 1, "done"));
  Accept(Piece(0, 0, 0, 1, "done"));
  Accept(Piece(0, 1, 0, 1, "stale"));  // package 0 again, even with a fresh sequence number
  EXPECT_EQ(m_delivered.size(), 1u);
  EXPECT_EQ(m_assembler.NextExpected(), 1u);
  EXPECT_EQ(m_assembler.PiecesWaiting(), 0u);
}

TEST_F(PieceAssemblerTest, NothingIsWrittenPastTheDeliveryBuffer) {
  // 13 pieces of 860 bytes: more than 10,368 bytes; dropped, and the stream goes on.
  for (std::uint8_t i = 0; i < 13; ++i) Accept(Piece(0, i, i, 13, std::string(860, 'x')));
  EXPECT_TRUE(m_delivered.empty());
  EXPECT_EQ(m_assembler.NextPackage(), 1u);
  EXPECT_EQ(m_assembler.NextExpected(), 13u);
  Accept(Piece(1, 13, 0, 1, "next"));
  EXPECT_EQ(m_delivered, std::vector<std::string>{"next"});
}

TEST_F(PieceAssemblerTest, APieceCountOfZeroOrLessStartsNoRecord) {
  Accept(Piece(0, 0, 0, 0, "zero"));
  Accept(Piece(0, 0, 0, 0xFF, "minus one"));
  EXPECT_EQ(m_assembler.RecordsWaiting(), 0u);
  EXPECT_EQ(m_assembler.PiecesWaiting(), 0u);
  Accept(Piece(0, 0, 0, 1, "ok"));
  EXPECT_EQ(m_delivered, std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace tessel
