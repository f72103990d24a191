// Decoding with scaling on the way, for the Linux pictures: the rows of a picture
// (row_decoder.h) go in strips into libswscale's bicubic scaler on planar RGB, so that
// only the result is ever held whole. libswscale was chosen over pixman's separable
// cubic convolution by measurement (2250×1500 to 1800×1200: 76 ms against 985 ms;
// packed RGB24 in swscale 168 ms).
//
// Safe from any thread for distinct sources.
#pragma once

#include <cstdint>
#include <optional>

#include "lumora/byte_source.h"
#include "lumora/planar_image.h"

namespace lumora {

// The picture in source, decoded and scaled to width × height (0 × 0: at its own
// size). What it holds in all
// stays within bound bytes: the result's planes, one byte per pixel more for an
// encoder's copy of them (a GIF's colour indexes), a strip of the rows being scaled,
// and the decoder's working memory. Nullopt when the picture cannot be decoded whole
// within that.
std::optional<PlanarImage> DecodeScaled(ByteSource& source, int width, int height, std::uint64_t bound);

// Bicubic resampling of all planes of in to the size of out; false when the scaler
// cannot be set up.
bool ScalePlanes(const PlanarImage& in, PlanarImage& out);

}  // namespace lumora
