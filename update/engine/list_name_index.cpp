/*
 * Finds names in a list's bytes through a hash table with linear probing. Slots hold only offset,
 * length and hash, so the bytes must outlive the index. Insert and Find share Probe, which relies
 * on Insert keeping at least half the slots empty.
 */
#include "update/engine/list_name_index.h"

#include <functional>

#include "platform/file_name_key.h"

CListNameIndex::CListNameIndex(std::string_view bytes, std::size_t rows, Names names) : m_bytes(bytes), m_names(names) {
  // A power of two, so that the mask can stand in for a modulo; 9 rows give 32 slots.
  std::size_t capacity = 16;
  while (capacity < 2 * rows) capacity *= 2;
  m_slots.assign(capacity, Slot{0, 0, 0});
  m_mask = capacity - 1;
}

void CListNameIndex::Grow() {
  std::vector<Slot> old(2 * m_slots.size(), Slot{0, 0, 0});
  old.swap(m_slots);
  m_mask = m_slots.size() - 1;
  for (const Slot& slot : old) {
    // Length plus one leaves 0 to mark an empty slot, even with empty names stored.
    if (slot.lengthPlusOne == 0) continue;
    // Stored names are distinct, so the kept hash suffices without comparing.
    std::size_t at = slot.hash & m_mask;
    while (m_slots[at].lengthPlusOne != 0) at = (at + 1) & m_mask;
    m_slots[at] = slot;
  }
}

std::uint32_t CListNameIndex::Hash(std::string_view name) const {
  if (m_names == Names::kAsFileSystem) {
    platform::FileNameKey(name, m_keyA);
    name = m_keyA;
  }
  const std::uint64_t hash = std::hash<std::string_view>{}(name);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

bool CListNameIndex::Equal(std::string_view a, std::string_view b) const {
  if (m_names == Names::kExact) return a == b;
  // Overwrites the key buffer Hash uses, so even lookups must not run concurrently on one index.
  platform::FileNameKey(a, m_keyA);
  platform::FileNameKey(b, m_keyB);
  return m_keyA == m_keyB;
}

// The slot that holds the name, or the empty one where it belongs.
std::size_t CListNameIndex::Probe(std::string_view name, std::uint32_t hash) const {
  for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
    const Slot& slot = m_slots[at];
    if (slot.lengthPlusOne == 0) return at;
    if (slot.hash == hash && Equal(m_bytes.substr(slot.offset, slot.lengthPlusOne - 1), name)) return at;
  }
}

std::optional<std::uint32_t> CListNameIndex::Insert(std::uint32_t offset, std::uint32_t length) {
  const std::string_view name = m_bytes.substr(offset, length);
  const std::uint32_t hash = Hash(name);
  // Before probing, as growing moves the slots: the ninth name turns 16 into 32.
  if (2 * (m_count + 1) > m_slots.size()) Grow();
  Slot& slot = m_slots[Probe(name, hash)];
  // A duplicate leaves the first entry in place and returns its offset.
  if (slot.lengthPlusOne != 0) return slot.offset;
  slot = Slot{offset, length + 1, hash};
  ++m_count;
  return std::nullopt;
}

std::optional<std::uint32_t> CListNameIndex::Find(std::string_view name) const {
  const Slot& slot = m_slots[Probe(name, Hash(name))];
  if (slot.lengthPlusOne == 0) return std::nullopt;
  return slot.offset;
}
