// CDataFile: one row of a version list and of the update list. A fixed 660-byte
// plain record that is copied and stored byte for byte (the update list is written
// raw into update.status), so its layout is a file format: UTF-16 texts, little-endian
// integers at fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct CDataFile {
  static constexpr std::size_t kNameChars = 260;     // 259 and the terminator
  static constexpr std::size_t kVersionChars = 64;   // 63 and the terminator
  static constexpr std::uint32_t kFlagRead = 1;
  static constexpr std::uint32_t kFlagDownloaded = 2;
  static constexpr std::uint32_t kFlagExtracted = 4;
  static constexpr std::uint32_t kFlagBackedUp = 8;

  char16_t m_name[kNameChars] = {};        // relative to the installation folder
  char16_t m_version[kVersionChars] = {};  // version text
  std::int32_t m_number = -1;              // fourth field of a current-generation line
  std::uint32_t m_flags = kFlagRead;
  std::int32_t m_time = 0;                 // seconds since 1970

  std::string Name() const;
  std::string Version() const;
  // Cut to 259 and 63 UTF-16 units.
  void SetName(std::string_view utf8);
  void SetVersion(std::string_view utf8);
};

static_assert(sizeof(CDataFile) == 660, "CDataFile is a stored 660-byte record");
static_assert(offsetof(CDataFile, m_name) == 0);
static_assert(offsetof(CDataFile, m_version) == 520);
static_assert(offsetof(CDataFile, m_number) == 648);
static_assert(offsetof(CDataFile, m_flags) == 652);
static_assert(offsetof(CDataFile, m_time) == 656);
