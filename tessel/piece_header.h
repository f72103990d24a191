// The steady protocol's piece: a 16-byte little-endian header followed by the payload.
//   0  control word: bits 0-3 ver (0), bits 4-9 flags, bits 10-15 cmd (1 data, 2 acknowledgement)
//   2  piece_n (8 bits)   3 piece_t (8 bits)   4 package_n   8 sequence_n   12 datalen
// An acknowledgement is 20 bytes: cmd 2, datalen 4, the next expected sequence number.
#pragma once

#include <cstdint>
#include <cstring>

namespace tessel {

inline constexpr std::uint32_t kHeaderSize = 16;
inline constexpr std::uint32_t kMaxPayload = 860;
inline constexpr std::uint32_t kAckSize = 20;
inline constexpr std::uint32_t kMaxPackage = 10368;  // what the receiver can reassemble: 13 pieces
// Pieces a receiver holds for packages it cannot deliver yet (about 4 MB): a peer that
// runs further ahead of the next expected piece is dropped beyond it.
inline constexpr std::uint32_t kHoldLimit = 4096;
// Bits 4-9 of the control word are zero in the original form and not read by its
// receiver. Bit 4 says "this side runs the fast mode"; a side that sees it on its peer's
// pieces may use the fast mode's prompt acknowledgements and recovery with that peer.
inline constexpr std::uint8_t kFastFlag = 0x01;  // of PieceHeader::flags (bit 4 on the wire)
inline constexpr int kCmdData = 1;
inline constexpr int kCmdAck = 2;

struct PieceHeader {
  int ver = 0;
  int cmd = 0;
  std::uint8_t flags = 0;  // bits 4-9 of the control word
  std::uint8_t pieceN = 0;
  std::uint8_t pieceT = 0;
  std::uint32_t packageN = 0;
  std::uint32_t sequenceN = 0;
  std::uint32_t dataLen = 0;

  static PieceHeader Read(const std::uint8_t* bytes) {
    PieceHeader h;
    const unsigned control = bytes[0] | (bytes[1] << 8);
    h.ver = static_cast<int>(control & 0x0F);
    h.cmd = static_cast<int>(control >> 10);
    h.flags = static_cast<std::uint8_t>((control >> 4) & 0x3F);
    h.pieceN = bytes[2];
    h.pieceT = bytes[3];
    h.packageN = Load32(bytes + 4);
    h.sequenceN = Load32(bytes + 8);
    h.dataLen = Load32(bytes + 12);
    return h;
  }

  void Write(std::uint8_t* bytes) const {
    const unsigned control = (static_cast<unsigned>(cmd) << 10) | ((static_cast<unsigned>(flags) & 0x3F) << 4) |
                             (static_cast<unsigned>(ver) & 0x0F);
    bytes[0] = static_cast<std::uint8_t>(control);
    bytes[1] = static_cast<std::uint8_t>(control >> 8);
    bytes[2] = pieceN;
    bytes[3] = pieceT;
    Store32(bytes + 4, packageN);
    Store32(bytes + 8, sequenceN);
    Store32(bytes + 12, dataLen);
  }

  static std::uint32_t Load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  static void Store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
  }
};

// A fast-mode acknowledgement may say more, and goes only to a peer that showed the
// flag: datalen 12, the next expected number followed by one block [start, end) of
// pieces held beyond it (the run around the piece that made it go), so that the sender
// learns which pieces of a loss episode arrived and resends only the holes.
inline constexpr std::uint32_t kAckWithBlockSize = kAckSize + 8;
// How far the block reaches each way from that piece: a block is at most 65 pieces.
inline constexpr std::uint32_t kAckBlockReach = 32;

// The 20 bytes of an acknowledgement for the next expected sequence number.
inline void WriteAck(std::uint8_t* bytes, std::uint32_t nextExpected, std::uint8_t flags = 0) {
  std::memset(bytes, 0, kAckSize);
  PieceHeader header;
  header.cmd = kCmdAck;
  header.flags = flags;
  header.dataLen = 4;
  header.Write(bytes);
  PieceHeader::Store32(bytes + kHeaderSize, nextExpected);
}

}  // namespace tessel

namespace tessel {

inline void WriteAckWithBlock(std::uint8_t* bytes, std::uint32_t nextExpected, std::uint32_t blockStart,
                              std::uint32_t blockEnd) {
  WriteAck(bytes, nextExpected, kFastFlag);
  PieceHeader::Store32(bytes + 12, 12);
  PieceHeader::Store32(bytes + kAckSize, blockStart);
  PieceHeader::Store32(bytes + kAckSize + 4, blockEnd);
}

}  // namespace tessel
