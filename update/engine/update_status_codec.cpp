/*
 * Turns an UpdateStatusData into the bytes of the status file and back. Encode appends the fields
 * in a fixed order through small Put helpers; Decode reads them in the same order through a
 * ByteReader, and the first read that fails ends it with an empty result. The two orders and the
 * length forms must change together, or stored files become unreadable. Lengths and counts from
 * the input are checked against the bytes that remain before memory is sized by them.
 */
#include "update/engine/update_status_codec.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/text.h"

namespace {

// The record size is part of the file format: a field added to CDataFile shifts every row after
// the first and makes stored files unreadable.
constexpr std::size_t kRowBytes = sizeof(CDataFile);

void PutU8(std::string& out, std::uint8_t value) { out.push_back(static_cast<char>(value)); }
// Low byte first: 0xFFFE goes out as FE FF. The wider forms build on this one.
void PutU16(std::string& out, std::uint16_t value) {
  PutU8(out, static_cast<std::uint8_t>(value));
  PutU8(out, static_cast<std::uint8_t>(value >> 8));
}
void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

// The length counts UTF-16 units, not bytes or characters, so a character outside the basic plane
// counts as two. For example, 300 units are announced as FF 2C 01 after the marker.
void PutString(std::string& out, const std::string& utf8) {
  const std::u16string wide = platform::text::Utf8ToUtf16(utf8);
  const std::size_t length = wide.size();
  PutU8(out, 0xFF);  // the UTF-16 marker: FF, then FFFE
  PutU16(out, 0xFFFE);
  // The byte FF is the escape to the word form, so 254 is the longest length that fits in one
  // byte.
  if (length < 0xFF) {
    PutU8(out, static_cast<std::uint8_t>(length));
  } else if (length < 0xFFFE) {
    PutU8(out, 0xFF);
    PutU16(out, static_cast<std::uint16_t>(length));
  } else {
    PutU8(out, 0xFF);
    PutU16(out, 0xFFFF);
    PutU32(out, static_cast<std::uint32_t>(length));
  }
  for (char16_t unit : wide) PutU16(out, static_cast<std::uint16_t>(unit));
}

// Here FFFF is the only escape, and 0xFFFE is still written as a plain word. A count of 65535
// becomes FF FF FF FF 00 00.
void PutCount(std::string& out, std::uint32_t count) {
  if (count < 0xFFFF) {
    PutU16(out, static_cast<std::uint16_t>(count));
  } else {
    PutU16(out, 0xFFFF);
    PutU32(out, count);
  }
}

// Rows are the records' own bytes: both targets are little-endian, as the file is.
static_assert(std::endian::native == std::endian::little);
// Rows are copied and compared as raw memory. A member such as std::string would put a pointer
// into the file instead of its text.
static_assert(std::is_trivially_copyable_v<CDataFile>);

void PutRow(std::string& out, const CDataFile& row) { out.append(reinterpret_cast<const char*>(&row), kRowBytes); }

// Reads little-endian values; every read fails instead of running past the end.
class ByteReader {
 public:
  // Keeps a view, not a copy: the bytes must outlive the reader and the views that Take hands out.
  explicit ByteReader(std::string_view bytes) : m_bytes(bytes) {}

  // Cannot wrap below zero, because the position moves only after a check that enough bytes are
  // left.
  std::size_t Remaining() const { return m_bytes.size() - m_position; }

  bool U8(std::uint8_t& value) {
    if (Remaining() < 1) return false;
    value = static_cast<std::uint8_t>(m_bytes[m_position++]);
    return true;
  }
  bool U16(std::uint16_t& value) {
    std::uint8_t low = 0, high = 0;
    // Testing for both bytes first means that a failed read consumes nothing.
    if (Remaining() < 2 || !U8(low) || !U8(high)) return false;
    value = static_cast<std::uint16_t>(low | (high << 8));
    return true;
  }
  bool U32(std::uint32_t& value) {
    std::uint16_t low = 0, high = 0;
    if (Remaining() < 4 || !U16(low) || !U16(high)) return false;
    value = static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16);
    return true;
  }
  bool I32(std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!U32(raw)) return false;
    value = static_cast<std::int32_t>(raw);
    return true;
  }
  // The next count bytes, only when that many remain.
  bool Take(std::uint64_t count, std::string_view& out) {
    // The count has 64 bits so that a doubled text length does not wrap: 0xFFFFFFFE units need
    // 8589934588 bytes, which 32 bits would cut to 0xFFFFFFFC.
    if (count > Remaining()) return false;
    out = m_bytes.substr(m_position, static_cast<std::size_t>(count));
    m_position += static_cast<std::size_t>(count);
    return true;
  }

 private:
  std::string_view m_bytes;
  std::size_t m_position = 0;
};

// The archive's string length: a byte, or FF and a word, or FF FFFF and a double word;
// the word FFFE after the first FF marks UTF-16 text, and the length follows anew.
bool ReadStringLength(ByteReader& in, std::uint32_t& length, bool& wide) {
  wide = false;
  std::uint8_t byteLength = 0;
  if (!in.U8(byteLength)) return false;
  if (byteLength < 0xFF) {
    length = byteLength;
    return true;
  }
  std::uint16_t wordLength = 0;
  if (!in.U16(wordLength)) return false;
  // With FF FE FF 07 the first byte is the escape, the word is the marker and 07 is the length of
  // seven units.
  if (wordLength == 0xFFFE) {
    wide = true;
    if (!in.U8(byteLength)) return false;
    if (byteLength < 0xFF) {
      length = byteLength;
      return true;
    }
    if (!in.U16(wordLength)) return false;
  }
  // Reached by 8-bit and UTF-16 texts alike. After the marker a second FFFE is an ordinary length
  // of 65534, which the writer itself stores in the double word form.
  if (wordLength < 0xFFFF) {
    length = wordLength;
    return true;
  }
  return in.U32(length);
}

std::optional<std::string> ReadString(ByteReader& in) {
  std::uint32_t length = 0;
  bool wide = false;
  if (!ReadStringLength(in, length, wide)) return std::nullopt;
  std::string_view bytes;
  // Checked against what remains before anything is allocated.
  if (!in.Take(static_cast<std::uint64_t>(length) * (wide ? 2 : 1), bytes)) return std::nullopt;
  // The stored length of an 8-bit text counts bytes, and the conversion uses the ANSI code page
  // set at the time of reading.
  if (!wide) return platform::text::FromCodePage(platform::text::AnsiCodePage(), bytes, false);
  std::u16string units(length, u'\0');
  // Units are put together byte by byte, low byte first. The casts to unsigned keep a byte above
  // 127 from being sign-extended into the high half.
  for (std::size_t i = 0; i < length; ++i)
    units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                     (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  return platform::text::Utf16ToUtf8(units);
}

bool ReadCount(ByteReader& in, std::uint32_t& count) {
  std::uint16_t word = 0;
  if (!in.U16(word)) return false;
  if (word != 0xFFFF) {
    count = word;
    return true;
  }
  return in.U32(count);
}

// Copied with memcpy because a row may start at any offset in the input, where a CDataFile could
// not be read in place.
CDataFile ReadRow(ByteReader& in) {
  CDataFile row;
  std::string_view bytes;
  in.Take(kRowBytes, bytes);  // the caller made sure the whole row is there
  std::memcpy(&row, bytes.data(), kRowBytes);
  return row;
}

}  // namespace

bool UpdateStatusData::operator==(const UpdateStatusData& other) const {
  if (automatic != other.automatic || serverVersion != other.serverVersion ||
      serverUpdaterVersion != other.serverUpdaterVersion || displayVersion != other.displayVersion ||
      downloadedCount != other.downloadedCount || rows.size() != other.rows.size())
    return false;
  // The sizes are known to be equal here, so the index fits both lists. Whole records are
  // compared, including bytes behind a text's end.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (std::memcmp(&rows[i], &other.rows[i], kRowBytes) != 0) return false;
  return true;
}

std::string CUpdateStatusCodec::Encode(const UpdateStatusData& status) {
  std::string out;
  // Only an estimate to save regrowth; long texts may exceed the 64 bytes.
  out.reserve(64 + status.rows.size() * kRowBytes);
  PutU32(out, static_cast<std::uint32_t>(status.automatic));
  PutString(out, status.serverVersion);
  PutString(out, status.serverUpdaterVersion);
  PutString(out, status.displayVersion);
  PutU32(out, static_cast<std::uint32_t>(status.downloadedCount));
  PutCount(out, static_cast<std::uint32_t>(status.rows.size()));
  for (const CDataFile& row : status.rows) PutRow(out, row);
  return out;
}

std::optional<UpdateStatusData> CUpdateStatusCodec::Decode(std::string_view bytes) {
  ByteReader in(bytes);
  UpdateStatusData status;
  if (!in.I32(status.automatic)) return std::nullopt;
  // The order of these pointers is the order in the file and must match the three PutString calls
  // in Encode.
  for (std::string* text : {&status.serverVersion, &status.serverUpdaterVersion, &status.displayVersion}) {
    std::optional<std::string> value = ReadString(in);
    if (!value) return std::nullopt;
    *text = std::move(*value);
  }
  std::uint32_t count = 0;
  if (!in.I32(status.downloadedCount) || !ReadCount(in, count)) return std::nullopt;
  // A count above what the file can hold is malformed, whatever it says.
  if (static_cast<std::uint64_t>(count) * kRowBytes > in.Remaining()) return std::nullopt;
  // The check above bounds this allocation by the input's size, and it also guarantees ReadRow a
  // full record on each pass.
  status.rows.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) status.rows.push_back(ReadRow(in));
  return status;
}
