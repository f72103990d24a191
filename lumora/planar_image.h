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
  // width × height each, and kPlanePadding bytes more; a only with alpha.
  std::vector<std::uint8_t> g, b, r, a;

  // Sizes the planes; false (and nothing allocated) beyond kMaxPixels.
  bool Allocate(int newWidth, int newHeight, bool withAlpha);
  bool Empty() const { return width == 0 || height == 0; }
  std::size_t PixelCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

// libswscale's vector code reads and writes up to a vector's width past the last pixel
// of a plane: every plane has this much room behind it.
inline constexpr std::size_t kPlanePadding = 64;

// A bound on decoded pictures (16384 × 16384): larger claims in a header are refused
// rather than allocated.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

}  // namespace lumora
