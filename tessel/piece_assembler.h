// PieceAssembler: the steady protocol's reassembly. Data pieces are kept in sequence
// order; each package's record counts its distinct pieces; a package is handed to the
// client only when complete and when every package before it has been handed over.
// It also keeps the acknowledgement value: every piece below it has arrived.
// What it holds is bounded: a piece that lies the hold limit or more beyond the next
// expected one, or that would exceed the hold limit, is dropped (the peer resends it),
// and so are a piece beyond its package's count and one larger than a sender cuts; so
// with the default hold limit it never holds more than kReceiverHoldBound.
//
// Pure logic owned by the receiving thread; only NextExpected is read by another
// thread (the acknowledgement worker), which is why it is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "tessel/block_pool.h"
#include "tessel/piece_header.h"
#include "tessel/ring_queue.h"

namespace tessel {

// kHoldLimit pieces of 1 KB blocks (4.2 MB, the pool's slabs rounding up by at most
// 256 KB), the records and lists beside them (under 1 MB), the delivery buffer.
inline constexpr std::size_t kReceiverHoldBound = 6u << 20;

// A package's distinct sequence numbers, ascending: in place up to kInPlace (a sender of
// this library cuts at most 13 pieces per package), on the heap only beyond that, so
// that packages waiting behind a hole cost no heap call each.
class SequenceList {
 public:
  static constexpr std::size_t kInPlace = 16;
  std::size_t size() const { return m_size; }
  const std::uint32_t* begin() const { return m_size <= kInPlace ? m_inPlace : m_more.data(); }
  const std::uint32_t* end() const { return begin() + m_size; }
  std::uint32_t front() const { return *begin(); }
  // False (and nothing changed) when the number is there already.
  bool Insert(std::uint32_t sequence);
  std::size_t HeapBytes() const { return m_more.capacity() * sizeof(std::uint32_t); }

 private:
  std::uint32_t m_inPlace[kInPlace] = {};
  std::uint32_t m_size = 0;
  std::vector<std::uint32_t> m_more;  // all of them, once there are more than kInPlace
};

class PieceAssembler {
 public:
  using Deliver = std::function<void(const std::uint8_t* data, int length)>;
  explicit PieceAssembler(Deliver deliver, std::uint32_t holdLimit = kHoldLimit);
  ~PieceAssembler();
  PieceAssembler(const PieceAssembler&) = delete;
  PieceAssembler& operator=(const PieceAssembler&) = delete;

  // One whole data piece (header and payload, datalen + 16 bytes, already checked).
  void Accept(const std::uint8_t* piece, std::uint32_t size);

  // The run of held pieces around sequence, at most kBlockReach each way: [start, end).
  // False when that piece is not held.
  static constexpr std::size_t kBlockReach = kAckBlockReach;
  bool HeldRun(std::uint32_t sequence, std::uint32_t* start, std::uint32_t* end) const;

  std::uint32_t NextExpected() const { return m_nextExpected.load(std::memory_order_relaxed); }
  std::uint32_t NextPackage() const { return m_nextPackage; }
  std::size_t PiecesWaiting() const { return m_pieces.size(); }
  std::size_t RecordsWaiting() const { return m_records.size(); }
  std::size_t HeldBytes() const;

 private:
  struct Piece {
    std::uint32_t sequence;
    std::uint8_t* bytes;  // header and payload, from m_pool
  };
  struct PackageRecord {
    std::uint32_t packageN;
    std::int16_t total;
    std::int16_t received;
    SequenceList sequences;
  };

  // Where the piece belongs in m_pieces; *duplicate tells whether it is there already.
  std::size_t FindPosition(std::uint32_t sequence, bool* duplicate) const;
  // Whether m_pieces holds the sequence number.
  bool Holds(std::uint32_t sequence) const;
  // The piece is the next one in order of the package to deliver next, which has no
  // piece held: it goes straight into the delivery buffer.
  bool ExtendsPrefix(const PieceHeader& header) const;
  void ExtendPrefix(const PieceHeader& header, const std::uint8_t* payload);
  // The index of the first record whose package number is not below packageN.
  std::size_t RecordIndex(std::uint32_t packageN) const;
  // Whether a new piece must be dropped to keep what is held bounded.
  bool BeyondBounds(const PieceHeader& header) const;
  // True when the record of the piece's package is now complete.
  bool Record(const PieceHeader& header);
  void DeliverReady();

  // The in-order beginning of the package to deliver next, laid out in the delivery
  // buffer as it arrives rather than held piece by piece: a package whose pieces come in
  // order costs one copy of each and neither blocks nor a record. Once a piece of that
  // package is held (out of order), its record counts the prefix's pieces as received
  // and its delivery appends the held ones after it.
  struct Prefix {
    std::uint32_t first = 0;  // sequence number of its first piece
    std::int16_t count = 0;   // 0: no prefix
    std::int16_t total = 0;   // the package's piece count, as its first piece says
    std::uint32_t bytes = 0;  // laid out so far
    bool tooLarge = false;    // more than the delivery buffer: the package is dropped
  };
  Prefix m_prefix;
  std::uint32_t m_nextPackage = 0;
  std::atomic<std::uint32_t> m_nextExpected{0};
  RingQueue<Piece> m_pieces;             // sorted by sequence
  RingQueue<PackageRecord> m_records;    // sorted by package number
  std::vector<std::uint8_t> m_delivery;  // kMaxPackage bytes
  Deliver m_deliver;
  const std::uint32_t m_holdLimit;
  BlockPool m_pool{9, false};
};

}  // namespace tessel
