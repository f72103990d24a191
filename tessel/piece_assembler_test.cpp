#include "tessel/piece_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(SequenceList, AscendingAndDistinctInPlaceAndBeyond) {
  SequenceList list;
  // Descending inserts, with repeats, past the in-place room.
  for (std::uint32_t s = 40; s-- > 0;) {
    EXPECT_TRUE(list.Insert(s * 2));
    EXPECT_FALSE(list.Insert(s * 2));
    if (s % 3 == 0) {
      EXPECT_TRUE(list.Insert(s * 2 + 1));
    }
  }
  std::vector<std::uint32_t> seen(list.begin(), list.end());
  EXPECT_EQ(seen.size(), list.size());
  EXPECT_EQ(list.front(), 0u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.size(), 40u + 14u);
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
  Accept(Piece(0, 0, 0, 3, "aa"));  // a duplicate of what arrived in order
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

// The acknowledgement moves by one per arriving piece, so it can stop at a piece that is
// already held; the peer then resends that piece, and the duplicate moves it on.
TEST_F(PieceAssemblerTest, ADuplicateOfTheNextExpectedPieceMovesTheAcknowledgement) {
  Accept(Piece(0, 0, 0, 2, "a"));
  Accept(Piece(0, 1, 1, 2, "b"));  // package 0 delivered
  Accept(Piece(1, 3, 1, 3, "d"));
  Accept(Piece(1, 3, 1, 3, "d"));  // a duplicate: stored once
  EXPECT_EQ(m_assembler.PiecesWaiting(), 1u);
  EXPECT_EQ(m_assembler.NextExpected(), 2u);
  Accept(Piece(1, 2, 0, 3, "c"));
  EXPECT_EQ(m_assembler.NextExpected(), 3u);  // piece 3 is held, but not counted yet
  Accept(Piece(1, 3, 1, 3, "d"));             // the peer's resend of piece 3
  EXPECT_EQ(m_assembler.NextExpected(), 4u);
  EXPECT_EQ(m_assembler.PiecesWaiting(), 2u);
  Accept(Piece(1, 4, 2, 3, "e"));
  EXPECT_EQ(m_delivered, (std::vector<std::string>{"ab", "cde"}));
  EXPECT_EQ(m_assembler.NextExpected(), 5u);
}

// A peer cannot make the receiver hold more than the hold limit of pieces of at most
// 860 bytes: pieces too far beyond the next expected one, beyond the limit, beyond their
// package's count or larger than any sender makes are dropped and not counted as
// arrived; the exchange goes on once the peer behaves.
TEST(PieceAssemblerBounds, WhatIsHeldIsBounded) {
  std::vector<std::string> delivered;
  PieceAssembler assembler(
      [&](const std::uint8_t* data, int length) {
        delivered.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
      },
      4);
  const auto accept = [&](std::uint32_t package, std::uint32_t sequence, std::uint8_t n, std::uint8_t total) {
    const auto piece = Piece(package, sequence, n, total, std::to_string(sequence));
    assembler.Accept(piece.data(), static_cast<std::uint32_t>(piece.size()));
  };
  accept(7, 4, 0, 2);  // 4 beyond next expected 0: too far
  EXPECT_EQ(assembler.PiecesWaiting(), 0u);
  const auto oversize = Piece(0, 0, 0, 1, std::string(kMaxPayload + 1, 'x'));
  assembler.Accept(oversize.data(), static_cast<std::uint32_t>(oversize.size()));
  EXPECT_EQ(assembler.PiecesWaiting(), 0u);
  EXPECT_EQ(assembler.NextExpected(), 0u);
  accept(5, 1, 0, 1);  // package 5 complete, waiting for 0-4
  accept(5, 2, 0, 1);  // a second piece of a one-piece package
  EXPECT_EQ(assembler.PiecesWaiting(), 1u);
  accept(6, 2, 0, 2);
  accept(7, 3, 0, 2);
  accept(4, 0, 0, 2);  // four held: the limit
  EXPECT_EQ(assembler.PiecesWaiting(), 4u);
  EXPECT_EQ(assembler.NextExpected(), 1u);
  accept(0, 4, 1, 2);  // nothing more is held
  EXPECT_EQ(assembler.PiecesWaiting(), 4u);
  EXPECT_EQ(assembler.NextExpected(), 1u);  // a dropped piece is not counted
  EXPECT_EQ(assembler.RecordsWaiting(), 4u);
  EXPECT_TRUE(delivered.empty());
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
