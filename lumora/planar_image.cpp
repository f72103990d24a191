/*
 * Sizes a picture's planes, with colour zeroed and alpha opaque; a refused size leaves the old
 * contents untouched.
 */
#include "lumora/planar_image.h"

namespace lumora {

bool PlanarImage::Allocate(int newWidth, int newHeight, bool withAlpha) {
  // Multiplying in 64 bits keeps 65536 × 65536 from overflowing int.
  if (newWidth <= 0 || newHeight <= 0 || std::int64_t{newWidth} * newHeight > kMaxPixels) return false;
  const std::size_t count = static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight) + kPlanePadding;
  width = newWidth;
  height = newHeight;
  hasAlpha = withAlpha;
  g.assign(count, 0);
  b.assign(count, 0);
  r.assign(count, 0);
  if (withAlpha)
    a.assign(count, 0xFF);
  else
    a.clear();
  return true;
}

}  // namespace lumora
