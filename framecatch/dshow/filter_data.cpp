/*
 * Turns a filter's registration data into one flat byte record and back. Writing works out where
 * the records end first, so that a type record can name the offset of a GUID that is only appended
 * afterwards. Reading walks the same records in order, checks the bytes left before each step and
 * follows the offsets back to the GUIDs. Numbers are stored low byte first, whatever the machine's
 * own order.
 */
#include "framecatch/dshow/filter_data.h"

#include <cstring>

namespace dshow {
namespace {

// Layout: a header (version 2, merit, pin count, 0); per pin a record ('0' + index,
// "pi3", flags, instances, type count, medium count, category offset) followed by its
// type records ('0' + index, "ty3", 0, offset of the major type, offset of the
// subtype); the GUIDs last, each once, found by their offset from the start.
constexpr DWORD kVersion = 2;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kPinSize = 24;
constexpr std::size_t kTypeSize = 16;

// For example, 0x00600000 is written as the bytes 00 00 60 00.
void Put(std::vector<std::uint8_t>& out, DWORD value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  out.insert(out.end(), bytes, bytes + 4);
}

// Fills four bytes like any other field: index 2 with "pi3" gives "2pi3".
void PutTag(std::vector<std::uint8_t>& out, unsigned index, const char* tag) {
  out.push_back(static_cast<std::uint8_t>('0' + index));
  out.insert(out.end(), tag, tag + 3);
}

// The caller must have checked that four bytes are there.
DWORD Get(const std::uint8_t* at) {
  return DWORD{at[0]} | DWORD{at[1]} << 8 | DWORD{at[2]} << 16 | DWORD{at[3]} << 24;
}

}  // namespace

std::vector<std::uint8_t> SerializeFilterData(const FilterSetup& setup) {
  // The GUIDs and their offsets are known once the records are laid out.
  std::size_t recordsEnd = kHeaderSize;
  // One pin with two types gives 16 + 24 + 2 * 16 = 72, so the first GUID lies at 72 and the
  // second at 88.
  for (UINT i = 0; i < setup.pinCount; ++i) recordsEnd += kPinSize + kTypeSize * setup.pins[i].nMediaTypes;
  std::vector<GUID> pool;
  // Gives equal GUIDs the same offset and adds a new one to the pool; a null pointer is stored as
  // the all-zero GUID. Pool order must stay as it is, since offsets already written depend on it.
  const auto offsetOf = [&](const GUID* guid) {
    const GUID value = guid != nullptr ? *guid : GUID{};
    std::size_t index = 0;
    while (index < pool.size() && pool[index] != value) ++index;
    if (index == pool.size()) pool.push_back(value);
    return static_cast<DWORD>(recordsEnd + index * sizeof(GUID));
  };

  std::vector<std::uint8_t> out;
  Put(out, kVersion);
  Put(out, setup.merit);
  Put(out, setup.pinCount);
  Put(out, 0);
  for (UINT i = 0; i < setup.pinCount; ++i) {
    const REGFILTERPINS& pin = setup.pins[i];
    DWORD flags = 0;
    if (pin.bZero) flags |= REG_PINFLAG_B_ZERO;
    if (pin.bRendered) flags |= REG_PINFLAG_B_RENDERER;
    if (pin.bMany) flags |= REG_PINFLAG_B_MANY;
    if (pin.bOutput) flags |= REG_PINFLAG_B_OUTPUT;
    PutTag(out, i, "pi3");
    Put(out, flags);
    Put(out, 0);
    Put(out, pin.nMediaTypes);
    Put(out, 0);
    Put(out, 0);
    for (UINT t = 0; t < pin.nMediaTypes; ++t) {
      PutTag(out, t, "ty3");
      Put(out, 0);
      Put(out, offsetOf(pin.lpMediaType[t].clsMajorType));
      Put(out, offsetOf(pin.lpMediaType[t].clsMinorType));
    }
  }
  for (const GUID& guid : pool) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&guid);
    out.insert(out.end(), bytes, bytes + sizeof guid);
  }
  return out;
}

std::optional<FilterData> ParseFilterData(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < kHeaderSize || Get(data) != kVersion) return std::nullopt;
  const auto guidAt = [&](DWORD offset) -> std::optional<GUID> {
    // The first test keeps the subtraction from wrapping. In a record of 88 bytes offset 72 just
    // fits, while 73 leaves 15 bytes and is refused.
    if (offset > size || size - offset < sizeof(GUID)) return std::nullopt;
    GUID guid;
    std::memcpy(&guid, data + offset, sizeof guid);
    return guid;
  };
  FilterData filter;
  filter.merit = Get(data + 4);
  const DWORD pins = Get(data + 8);
  std::size_t at = kHeaderSize;
  for (DWORD i = 0; i < pins; ++i) {
    // The position never passes size, so the subtraction cannot wrap, and a wildly large pin count
    // ends here once the bytes run out.
    if (size - at < kPinSize) return std::nullopt;
    FilterDataPin pin;
    // Within a pin record the flags are at 4, the type count at 12 and the medium count at 16.
    pin.flags = Get(data + at + 4);
    const DWORD types = Get(data + at + 12);
    const DWORD mediums = Get(data + at + 16);
    at += kPinSize;
    for (DWORD t = 0; t < types; ++t) {
      if (size - at < kTypeSize) return std::nullopt;
      const auto major = guidAt(Get(data + at + 8));
      const auto minor = guidAt(Get(data + at + 12));
      if (!major || !minor) return std::nullopt;
      pin.types.emplace_back(*major, *minor);
      at += kTypeSize;
    }
    // Dividing the bytes left avoids multiplying an unchecked count, which could overflow a 32-bit
    // size.
    if ((size - at) / 4 < mediums) return std::nullopt;
    at += 4 * static_cast<std::size_t>(mediums);  // medium offsets: none of ours
    filter.pins.push_back(std::move(pin));
  }
  return filter;
}

}  // namespace dshow
