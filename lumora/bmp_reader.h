// A reader of Windows bitmap files: the core (12-byte) and info (40-byte and later)
// headers; 1, 4 and 8 bits with a colour table, 16 and 32 bits plain or with bit
// fields, 24 bits; bottom-up or top-down rows. Compressed (RLE) bitmaps are refused.
// The file is outside input: every size and offset is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "lumora/planar_image.h"

namespace lumora {

// The pixels, opaque (like the system's decoder, a 32-bit bitmap's fourth byte is not
// taken as alpha); nullopt when the bytes are not a bitmap this reader knows.
std::optional<PlanarImage> ReadBmp(const std::uint8_t* data, std::size_t size);

}  // namespace lumora
