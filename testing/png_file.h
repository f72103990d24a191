// Test-only: writes a 24-bit RGB picture as a PNG file (stored, uncompressed blocks:
// no compression library needed). For screenshots of the Windows dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// rgb holds width * height pixels, rows top to bottom, 3 bytes each. False when the
// file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace testing_support
