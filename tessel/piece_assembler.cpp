/*
 * Turns data pieces arriving in any order into whole packages, passed to a callback in package
 * order. Accept filters each piece and then takes one of two paths. A piece that continues the
 * next package in order is copied straight into the delivery buffer (ExtendPrefix). Another is
 * copied into a pool block, placed in the sorted piece list and counted in its package's record
 * (Record). Both paths end in DeliverReady once the next package is complete, and that also
 * releases later packages already waiting. The prefix, the piece list, the records and the next
 * expected number must change together, so the order of steps within each method matters.
 */
#include "tessel/piece_assembler.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tessel/proto_log.h"

namespace tessel {

// Binary search gives the slot, and an equal number there means a repeat. Callers count a piece
// only when this returns true.
bool SequenceList::Insert(std::uint32_t sequence) {
  const std::uint32_t* first = begin();
  const std::uint32_t* position = std::lower_bound(first, first + m_size, sequence);
  if (position != first + m_size && *position == sequence) return false;
  const std::size_t index = static_cast<std::size_t>(position - first);
  if (m_size < kInPlace) {
    std::memmove(m_inPlace + index + 1, m_inPlace + index, (m_size - index) * sizeof(std::uint32_t));
    m_inPlace[index] = sequence;
  } else {
    // The 17th number moves the sixteen in-place ones to the heap. begin() goes on reading the
    // in-place array until m_size grows below, and both copies are equal here, so index fits
    // either.
    if (m_size == kInPlace) m_more.assign(m_inPlace, m_inPlace + kInPlace);
    m_more.insert(m_more.begin() + static_cast<std::ptrdiff_t>(index), sequence);
  }
  ++m_size;
  return true;
}

PieceAssembler::PieceAssembler(Deliver deliver, std::uint32_t holdLimit)
    : m_delivery(kMaxPackage), m_deliver(std::move(deliver)), m_holdLimit(holdLimit) {}

// Counts capacities rather than sizes, so list room that is reserved but empty is included.
std::size_t PieceAssembler::HeldBytes() const {
  std::size_t bytes = m_pool.HeldBytes() + m_pieces.capacity() * sizeof(Piece) +
                      m_records.capacity() * sizeof(PackageRecord) + m_delivery.size();
  for (std::size_t i = 0; i < m_records.size(); ++i) bytes += m_records[i].sequences.HeapBytes();
  return bytes;
}

// The list stores raw pool pointers, so blocks still waiting are handed back one by one.
PieceAssembler::~PieceAssembler() {
  while (!m_pieces.empty()) m_pool.FreeBuffer(m_pieces.take_front().bytes);
}

std::size_t PieceAssembler::FindPosition(std::uint32_t sequence, bool* duplicate) const {
  // Pieces mostly arrive in order: look from the back.
  std::size_t at = m_pieces.size();
  while (at > 0 && m_pieces[at - 1].sequence >= sequence) --at;
  *duplicate = at < m_pieces.size() && m_pieces[at].sequence == sequence;
  return at;
}

// Binary search finds the piece, then the run widens both ways while neighbours differ by one.
// With 5, 6, 7 and 9 held, asking for 6 gives start 5 and end 8. The outputs are left untouched on
// false.
bool PieceAssembler::HeldRun(std::uint32_t sequence, std::uint32_t* start, std::uint32_t* end) const {
  // Pieces arrive near the back: look there first, then search.
  std::size_t low = 0;
  std::size_t high = m_pieces.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (m_pieces[middle].sequence < sequence) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == m_pieces.size() || m_pieces[low].sequence != sequence) return false;
  std::size_t first = low;
  while (first > 0 && low - first < kBlockReach && m_pieces[first - 1].sequence + 1 == m_pieces[first].sequence) --first;
  std::size_t last = low;
  while (last + 1 < m_pieces.size() && last - low < kBlockReach &&
         m_pieces[last].sequence + 1 == m_pieces[last + 1].sequence)
    ++last;
  *start = m_pieces[first].sequence;
  *end = m_pieces[last].sequence + 1;
  return true;
}

std::size_t PieceAssembler::RecordIndex(std::uint32_t packageN) const {
  std::size_t low = 0;
  std::size_t high = m_records.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (m_records[middle].packageN < packageN) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Expects a piece that is not a duplicate, since a repeat needs no room. With a hold limit of 4
// and 0 expected next, number 3 passes and number 4 is refused.
bool PieceAssembler::BeyondBounds(const PieceHeader& header) const {
  const std::uint32_t expected = m_nextExpected.load(std::memory_order_relaxed);
  const char* why = nullptr;
  if (m_pieces.size() >= m_holdLimit) {
    why = "hold limit reached";
  } else if (header.sequenceN >= expected && header.sequenceN - expected >= m_holdLimit) {
    why = "too far ahead";
  } else {
    const std::size_t at = RecordIndex(header.packageN);
    if (at < m_records.size() && m_records[at].packageN == header.packageN &&
        m_records[at].received >= m_records[at].total)
      why = "more pieces than its package has";
  }
  if (!why) return false;
  TESSEL_LOG("RecvPackage", "[PROTO]piece dropped (%s): package_n:%u, sequence_n:%u, next expected:%u, held:%u.", why,
             header.packageN, header.sequenceN, expected, static_cast<unsigned>(m_pieces.size()));
  return true;
}

// Counts one new piece and returns true only if that piece completes its package.
bool PieceAssembler::Record(const PieceHeader& header) {
  const std::size_t index = RecordIndex(header.packageN);
  if (index < m_records.size() && m_records[index].packageN == header.packageN) {
    PackageRecord& at = m_records[index];
    if (!at.sequences.Insert(header.sequenceN)) return false;
    ++at.received;
    return at.received == at.total;
  }
  // The first held piece fixes the total; piece_t of later ones is not compared with it. Accept
  // has refused counts below one, so total is at least 1.
  PackageRecord record{header.packageN, static_cast<std::int8_t>(header.pieceT), 1, {}};
  // Pieces already in the delivery buffer have no entry in sequences, so they are added to the
  // count here. With piece 0 of 3 laid out and piece 2 arriving, received starts at 2.
  if (m_prefix.count > 0 && header.packageN == m_nextPackage) {
    record.total = m_prefix.total;
    record.received = static_cast<std::int16_t>(m_prefix.count + 1);
  }
  record.sequences.Insert(header.sequenceN);
  const bool complete = record.received == record.total;
  m_records.insert(index, std::move(record));
  return complete;
}

void PieceAssembler::Accept(const std::uint8_t* piece, std::uint32_t size) {
  const PieceHeader header = PieceHeader::Read(piece);
  if (header.packageN < m_nextPackage) return;  // its package was delivered already
  // A package of no pieces (piece_t 0 or negative) cannot complete: its pieces would
  // stay at the front of the list and be taken for another package's. Refused whole.
  // A sender cuts pieces of at most 860 bytes; a larger one would let a peer fill the
  // hold limit with blocks six times the size.
  if (header.dataLen > kMaxPayload) {
    TESSEL_LOG("RecvPackage", "[PROTO]piece of %u bytes dropped.", header.dataLen);
    return;
  }
  if (static_cast<std::int8_t>(header.pieceT) <= 0) {
    TESSEL_LOG("RecvPackage", "[PROTO]piece with piece_t %d dropped.", static_cast<int>(static_cast<std::int8_t>(header.pieceT)));
    return;
  }
  // Pieces laid out in the prefix are there already.
  if (m_prefix.count > 0 && header.sequenceN - m_prefix.first < static_cast<std::uint32_t>(m_prefix.count)) return;
  // Tried before the hold limit is checked: a piece copied to the delivery buffer takes no block,
  // so in-order data can advance even while the list is full.
  if (ExtendsPrefix(header)) {
    ExtendPrefix(header, piece + kHeaderSize);
    return;
  }
  bool duplicate;
  const std::size_t at = FindPosition(header.sequenceN, &duplicate);
  if (!duplicate) {
    // A dropped piece is not counted as arrived: the acknowledgement stays below it.
    if (BeyondBounds(header)) return;
    std::uint8_t* copy = m_pool.AllocBuffer(size);
    // Without a block the piece is dropped before the next expected number moves, so it is not
    // acknowledged as arrived.
    if (!copy) return;
    std::memcpy(copy, piece, size);
    m_pieces.insert(at, Piece{header.sequenceN, copy});
  }
  // Also for duplicates: a resent piece may move the acknowledgement past a gap that
  // was filled earlier.
  if (m_nextExpected.load(std::memory_order_relaxed) == header.sequenceN)
    m_nextExpected.store(header.sequenceN + 1, std::memory_order_relaxed);
  if (duplicate) return;
  // Record must stay on the left, because it has to count the piece whichever package it belongs
  // to. A later package that completes here waits in its record until DeliverReady reaches it.
  if (Record(header) && header.packageN == m_nextPackage) DeliverReady();
}

bool PieceAssembler::Holds(std::uint32_t sequence) const {
  std::size_t low = 0;
  std::size_t high = m_pieces.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (m_pieces[middle].sequence < sequence) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < m_pieces.size() && m_pieces[low].sequence == sequence;
}

// Once a piece of this package is held, the rest must be held too: DeliverReady appends held
// pieces after the prefix and works out their number from the prefix's count.
bool PieceAssembler::ExtendsPrefix(const PieceHeader& header) const {
  if (header.packageN != m_nextPackage || header.sequenceN != m_nextExpected.load(std::memory_order_relaxed) ||
      header.pieceN != static_cast<std::uint32_t>(m_prefix.count))
    return false;
  // Nothing of the package may be held, nor a piece with this number.
  if (!m_records.empty() && m_records.front().packageN == m_nextPackage) return false;
  return !Holds(header.sequenceN);
}

void PieceAssembler::ExtendPrefix(const PieceHeader& header, const std::uint8_t* payload) {
  if (m_prefix.count == 0) m_prefix = {header.sequenceN, 0, static_cast<std::int8_t>(header.pieceT), 0, false};
  // Never past the delivery buffer: a package larger than any sender makes is dropped.
  if (!m_prefix.tooLarge && m_prefix.bytes + header.dataLen <= kMaxPackage) {
    std::memcpy(m_delivery.data() + m_prefix.bytes, payload, header.dataLen);
    m_prefix.bytes += header.dataLen;
  } else {
    m_prefix.tooLarge = true;
  }
  // Counted even when its bytes were not copied, so an oversized package still reaches its total
  // and the stream moves on.
  ++m_prefix.count;
  m_nextExpected.store(header.sequenceN + 1, std::memory_order_relaxed);
  if (m_prefix.count < m_prefix.total) return;
  if (m_prefix.tooLarge) {
    TESSEL_LOG("RecvPackage", "[PROTO]package %u larger than %u bytes dropped.", m_nextPackage, kMaxPackage);
  } else {
    // The callback gets a pointer into m_delivery, which the next package overwrites, so the bytes
    // are good only during the call.
    m_deliver(m_delivery.data(), static_cast<int>(m_prefix.bytes));
  }
  // Must be cleared before DeliverReady, which starts writing at m_prefix.bytes and would
  // otherwise put the old package's bytes in front of the next one.
  m_prefix = {};
  ++m_nextPackage;
  DeliverReady();
}

// Delivers from the front of the records until one is incomplete or a package number is missing.
void PieceAssembler::DeliverReady() {
  while (!m_records.empty()) {
    const PackageRecord& first = m_records.front();
    if (first.received != first.total || first.packageN != m_nextPackage) break;
    // Removing the record ends the use of the reference first, which pointed into the list.
    PackageRecord record = m_records.take_front();
    // The package's in-order beginning is in the delivery buffer already.
    std::uint32_t length = m_prefix.bytes;
    bool tooLarge = m_prefix.tooLarge;
    const std::uint32_t lowest = m_prefix.count > 0 ? m_prefix.first : record.sequences.front();
    // Prefix pieces are not in m_pieces, so only the rest are taken from its front. This relies on
    // sequence numbers rising with package numbers, which puts this package's pieces first.
    const int held = record.total - m_prefix.count;
    m_prefix = {};
    for (int i = 0; i < held; ++i) {
      if (m_pieces.empty()) continue;
      const Piece piece = m_pieces.take_front();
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
    // With first number 0 and three pieces the next expected is 3, even if the acknowledgement had
    // stopped at a held piece in between.
    m_nextExpected.store(lowest + static_cast<std::uint32_t>(record.total), std::memory_order_relaxed);
    ++m_nextPackage;
  }
  // Pieces of the next waiting record may already continue the sequence. With 3 expected and 3, 4
  // and 6 held there, the value moves to 5. Records behind the front one are not looked at.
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
