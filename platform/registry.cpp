// Portable half of the registry: handle ownership and the typed conveniences over the
// raw value calls.
#include "platform/registry.h"

#include <cstring>

#include "platform/text.h"

namespace platform {

RegKey::~RegKey() { Close(); }

RegKey::RegKey(RegKey&& other) noexcept
    : m_root(other.m_root), m_path(std::move(other.m_path)), m_handle(other.m_handle) {
  // 0 marks a key without a handle. Without this both objects would close the same handle.
  other.m_handle = 0;
}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  // Moving a key onto itself would otherwise close the handle it is meant to keep.
  if (this != &other) {
    Close();
    m_root = other.m_root;
    m_path = std::move(other.m_path);
    m_handle = other.m_handle;
    other.m_handle = 0;
  }
  return *this;
}

std::optional<std::vector<std::uint8_t>> RegKey::QueryRaw(std::string_view name, std::uint32_t* type) const {
  // The first call passes no buffer and only learns the size; the loop then reads the data.
  std::uint32_t size = 0;
  if (QueryValue(name, type, nullptr, 0, &size) != RegRead::Ok) return std::nullopt;
  // The value may grow between the two calls; ask again until it fits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<std::uint8_t> data(size);
    const RegRead result = QueryValue(name, type, data.data(), size, &size);
    if (result == RegRead::Ok) {
      // The value may also have shrunk since the size was asked, so the surplus bytes are cut off.
      data.resize(size);
      return data;
    }
    if (result != RegRead::MoreData) return std::nullopt;
  }
  // A value that outgrew the buffer four times in a row is given up as unreadable.
  return std::nullopt;
}

std::optional<std::uint32_t> RegKey::QueryDword(std::string_view name) const {
  // The bytes start at zero, so a value shorter than four bytes reads as if filled up with zeros.
  // The lowest byte comes first: 78 56 34 12 gives 0x12345678.
  std::uint8_t bytes[4] = {};
  std::uint32_t size = sizeof bytes;
  if (QueryValue(name, nullptr, bytes, sizeof bytes, &size) != RegRead::Ok) return std::nullopt;
  return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
}

std::optional<std::string> RegKey::QueryString(std::string_view name, std::uint32_t capacityBytes) const {
  // This number stands for no limit: QueryRaw then sizes the buffer to the value. With any other
  // capacity there is a single read, and a value that does not fit gives empty.
  if (capacityBytes == 0xFFFFFFFF) {
    const auto raw = QueryRaw(name);
    if (!raw) return std::nullopt;
    return text::Utf16LeBytesToUtf8(raw->data(), raw->size());
  }
  std::vector<std::uint8_t> data(capacityBytes);
  std::uint32_t size = capacityBytes;
  if (QueryValue(name, nullptr, data.data(), capacityBytes, &size) != RegRead::Ok) return std::nullopt;
  return text::Utf16LeBytesToUtf8(data.data(), size);
}

bool RegKey::SetString(std::string_view name, std::string_view utf8) {
  const std::string bytes = text::Utf8ToUtf16LeBytes(utf8, true);
  // The size is counted in bytes, not in characters.
  return SetValue(name, kRegSz, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool RegKey::SetDword(std::string_view name, std::uint32_t value) {
  // Written out byte by byte, lowest first, to match QueryDword whatever the byte order of the
  // machine.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return SetValue(name, kRegDword, bytes, sizeof bytes);
}

bool RegKey::SetBinary(std::string_view name, const void* data, std::uint32_t size) {
  return SetValue(name, kRegBinary, data, size);
}

}  // namespace platform
