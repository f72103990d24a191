// The rows of a version list by name, over the list's own bytes: a flat table of
// 12-byte slots, at most half full, that keeps where each name lies in the bytes.
// A million rows cost 24 MB and no allocation per row; a node-based map costs a node
// and a string a row, about five times that, and most of the time of a list's build.
//
// Names compare either exactly (the local list's lookup) or as the file system
// compares them (a list that names one file twice). The bytes must outlive the index.
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CListNameIndex {
 public:
  enum class Names { kExact, kAsFileSystem };

  // Sized for rows names of bytes (it grows when more come).
  CListNameIndex(std::string_view bytes, std::size_t rows, Names names);

  // Adds the name at bytes[offset, offset + length). When an equal name is in already,
  // nothing is added and the result is where that one starts.
  std::optional<std::uint32_t> Insert(std::uint32_t offset, std::uint32_t length);
  // Where the name equal to name starts, when one was added.
  std::optional<std::uint32_t> Find(std::string_view name) const;

 private:
  struct Slot {
    std::uint32_t offset;
    std::uint32_t lengthPlusOne;  // 0: an empty slot (a name may be empty)
    std::uint32_t hash;
  };

  std::uint32_t Hash(std::string_view name) const;
  bool Equal(std::string_view a, std::string_view b) const;
  std::size_t Probe(std::string_view name, std::uint32_t hash) const;
  void Grow();

  std::string_view m_bytes;
  Names m_names;
  std::vector<Slot> m_slots;
  std::size_t m_mask = 0;
  std::size_t m_count = 0;
  // File-system keys of the names being compared, kept to reuse their room.
  mutable std::string m_keyA, m_keyB;
};
