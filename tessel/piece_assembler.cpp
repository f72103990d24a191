#include "tessel/piece_assembler.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tessel/proto_log.h"

namespace tessel {

PieceAssembler::PieceAssembler(Deliver deliver) : m_delivery(kMaxPackage), m_deliver(std::move(deliver)) {}

PieceAssembler::~PieceAssembler() {
  for (const Piece& piece : m_pieces) m_pool.FreeBuffer(piece.bytes);
}

bool PieceAssembler::InsertPiece(const std::uint8_t* piece, std::uint32_t size, std::uint32_t sequence) {
  // Pieces mostly arrive in order: look from the back.
  auto at = m_pieces.end();
  while (at != m_pieces.begin() && std::prev(at)->sequence >= sequence) --at;
  if (at != m_pieces.end() && at->sequence == sequence) return false;
  std::uint8_t* copy = m_pool.AllocBuffer(size);
  if (!copy) return false;
  std::memcpy(copy, piece, size);
  // At the end by push_back: a deque inserting at the front of an empty deque
  // allocates a fresh block every time.
  if (at == m_pieces.end()) {
    m_pieces.push_back(Piece{sequence, copy});
  } else {
    m_pieces.insert(at, Piece{sequence, copy});
  }
  return true;
}

bool PieceAssembler::Record(const PieceHeader& header) {
  auto at = std::lower_bound(m_records.begin(), m_records.end(), header.packageN,
                             [](const PackageRecord& r, std::uint32_t n) { return r.packageN < n; });
  if (at != m_records.end() && at->packageN == header.packageN) {
    auto position = std::lower_bound(at->sequences.begin(), at->sequences.end(), header.sequenceN);
    if (position != at->sequences.end() && *position == header.sequenceN) return false;
    at->sequences.insert(position, header.sequenceN);
    ++at->received;
    return at->received == at->total;
  }
  PackageRecord record{header.packageN, static_cast<std::int8_t>(header.pieceT), 1, {}};
  if (!m_spareSequences.empty()) {
    record.sequences = std::move(m_spareSequences.back());
    m_spareSequences.pop_back();
  }
  record.sequences.push_back(header.sequenceN);
  const bool complete = record.total == 1;
  if (at == m_records.end()) {
    m_records.push_back(std::move(record));
  } else {
    m_records.insert(at, std::move(record));
  }
  return complete;
}

void PieceAssembler::Accept(const std::uint8_t* piece, std::uint32_t size) {
  const PieceHeader header = PieceHeader::Read(piece);
  if (header.packageN < m_nextPackage) return;  // its package was delivered already
  // A package of no pieces (piece_t 0 or negative) cannot complete: its pieces would
  // stay at the front of the list and be taken for another package's. Refused whole.
  if (static_cast<std::int8_t>(header.pieceT) <= 0) {
    TESSEL_LOG("RecvPackage", "[PROTO]piece with piece_t %d dropped.", static_cast<int>(static_cast<std::int8_t>(header.pieceT)));
    return;
  }
  const bool inserted = InsertPiece(piece, size, header.sequenceN);
  // Also for duplicates: a resent piece may move the acknowledgement past a gap that
  // was filled earlier.
  if (m_nextExpected.load(std::memory_order_relaxed) == header.sequenceN)
    m_nextExpected.store(header.sequenceN + 1, std::memory_order_relaxed);
  if (!inserted) return;
  if (Record(header) && header.packageN == m_nextPackage) DeliverReady();
}

void PieceAssembler::DeliverReady() {
  while (!m_records.empty()) {
    PackageRecord& first = m_records.front();
    if (first.received != first.total || first.packageN != m_nextPackage) break;
    PackageRecord record = std::move(first);
    m_records.pop_front();
    std::uint32_t length = 0;
    bool tooLarge = false;
    for (int i = 0; i < record.total; ++i) {
      if (m_pieces.empty()) continue;
      const Piece piece = m_pieces.front();
      m_pieces.pop_front();
      const std::uint32_t dataLen = PieceHeader::Load32(piece.bytes + 12);
      // Never past the delivery buffer: a package larger than any sender makes is
      // dropped, and the stream goes on with the next.
      if (!tooLarge && length + dataLen <= kMaxPackage) {
        std::memcpy(m_delivery.data() + length, piece.bytes + kHeaderSize, dataLen);
        length += dataLen;
      } else {
        tooLarge = true;
      }
      m_pool.FreeBuffer(piece.bytes);
    }
    if (tooLarge) {
      TESSEL_LOG("RecvPackage", "[PROTO]package %u larger than %u bytes dropped.", record.packageN, kMaxPackage);
    } else {
      m_deliver(m_delivery.data(), static_cast<int>(length));
    }
    m_nextExpected.store(record.sequences.front() + static_cast<std::uint32_t>(record.total), std::memory_order_relaxed);
    ++m_nextPackage;
    record.sequences.clear();
    m_spareSequences.push_back(std::move(record.sequences));
  }
  if (!m_records.empty()) {
    std::uint32_t expected = m_nextExpected.load(std::memory_order_relaxed);
    for (const std::uint32_t sequence : m_records.front().sequences) {
      if (sequence != expected) break;
      ++expected;
    }
    m_nextExpected.store(expected, std::memory_order_relaxed);
  }
}

}  // namespace tessel
