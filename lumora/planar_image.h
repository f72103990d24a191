// Decoded pixels as the Linux imaging code keeps them: one 8-bit plane per channel
// (green, blue, red, and alpha when the picture has transparency), the layout that
// the scaler works on without any colour conversion.
#pragma once

#include <cstdint>
#include <vector>

namespace lumora {

struct PlanarImage {
  int width = 0;
  int height = 0;
  bool hasAlpha = false;
  std::vector<std::uint8_t> g, b, r, a;  // width × height each; a only with alpha

  // Sizes the planes; false (and nothing allocated) beyond kMaxPixels.
  bool Allocate(int newWidth, int newHeight, bool withAlpha);
  bool Empty() const { return width == 0 || height == 0; }
};

// A bound on decoded pictures (16384 × 16384): larger claims in a header are refused
// rather than allocated.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

}  // namespace lumora
