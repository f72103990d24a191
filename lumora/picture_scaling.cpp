/*
 * Decodes a picture into 8-bit planes, scaling on the way when the decoder's rows do not already
 * have the wanted size. DecodeScaled splits the memory bound between result, strip and decoder,
 * and allocates the planes only once the decoder accepts its share. Rows then go straight into the
 * result, or through a 16-row band into the scaler. ScalePlanes resamples a picture already in
 * memory with the same scaler settings.
 */
#include "lumora/picture_scaling.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>

#include "lumora/row_decoder.h"

namespace lumora {
namespace {

constexpr int kStripRows = 16;  // rows handed from the decoder to the scaler at a time

SwsContext* PlanarScaler(int inWidth, int inHeight, int outWidth, int outHeight, bool alpha) {
  const AVPixelFormat format = alpha ? AV_PIX_FMT_GBRAP : AV_PIX_FMT_GBRP;
  return sws_getContext(inWidth, inHeight, format, outWidth, outHeight, format, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                        nullptr, nullptr);
}

PlaneRows RowsOf(PlanarImage& image) {
  return {image.r.data(), image.g.data(), image.b.data(), image.hasAlpha ? image.a.data() : nullptr,
          static_cast<std::size_t>(image.width)};
}

}  // namespace

std::optional<PlanarImage> DecodeScaled(ByteSource& source, int width, int height, std::uint64_t bound) {
  if (width < 0 || height < 0 || (width == 0) != (height == 0)) return std::nullopt;
  const auto decoder = OpenRowDecoder(source, width, height);
  if (!decoder) return std::nullopt;
  if (width == 0) width = decoder->Width(), height = decoder->Height();
  const bool alpha = decoder->HasAlpha();
  const std::size_t planes = alpha ? 4 : 3;
  const bool scaled = decoder->Width() != width || decoder->Height() != height;
  // For 2250-wide opaque rows scaled to 1800 × 1200, result is 2,160,000 × 4 = 8,640,000 bytes and
  // strip is 2250 × 16 × 3 = 108,000.
  const std::uint64_t result = std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height) * (planes + 1);
  const std::uint64_t strip = scaled ? std::uint64_t{static_cast<std::uint32_t>(decoder->Width())} * kStripRows * planes : 0;
  // The comparison comes first because the unsigned subtraction would wrap if the two shares
  // exceeded bound.
  if (result + strip >= bound || !decoder->Begin(static_cast<std::size_t>(bound - result - strip)))
    return std::nullopt;

  PlanarImage image;
  if (!image.Allocate(width, height, alpha)) return std::nullopt;
  if (!scaled) {
    for (int y = 0; y < height;) {
      // A decoder may give fewer rows than asked for; 0 before the last row is as much a failure
      // as -1.
      const int n = decoder->ReadRows(RowsOf(image).Row(y), height - y);
      if (n <= 0) return std::nullopt;
      y += n;
    }
    return image;
  }
  // Strips of decoded rows go into the scaler in order; it keeps what its filter needs.
  PlanarImage band;
  if (!band.Allocate(decoder->Width(), kStripRows, alpha)) return std::nullopt;
  SwsContext* scaler = PlanarScaler(decoder->Width(), decoder->Height(), width, height, alpha);
  if (!scaler) return std::nullopt;
  // Frees the scaler on the early return inside the loop as well.
  struct Release {
    SwsContext* scaler;
    ~Release() { sws_freeContext(scaler); }
  } release{scaler};
  // AV_PIX_FMT_GBRP orders its planes green, blue, red; in and out must list them alike, or
  // channels would change places.
  const std::uint8_t* in[4] = {band.g.data(), band.b.data(), band.r.data(), alpha ? band.a.data() : nullptr};
  const int inStride[4] = {band.width, band.width, band.width, alpha ? band.width : 0};
  std::uint8_t* out[4] = {image.g.data(), image.b.data(), image.r.data(), alpha ? image.a.data() : nullptr};
  const int outStride[4] = {width, width, width, alpha ? width : 0};
  for (int y = 0; y < decoder->Height();) {
    const int n = decoder->ReadRows(RowsOf(band), std::min(kStripRows, decoder->Height() - y));
    if (n <= 0) return std::nullopt;
    // y tells the scaler where the strip lies in the source; out stays at the first row because
    // the scaler places finished rows itself.
    sws_scale(scaler, in, inStride, y, n, out, outStride);
    y += n;
  }
  return image;
}

// in alone decides the pixel format of both sides, so out must already be allocated, with the same
// hasAlpha.
bool ScalePlanes(const PlanarImage& in, PlanarImage& out) {
  SwsContext* scaler = PlanarScaler(in.width, in.height, out.width, out.height, in.hasAlpha);
  if (!scaler) return false;
  const std::uint8_t* source[4] = {in.g.data(), in.b.data(), in.r.data(), in.hasAlpha ? in.a.data() : nullptr};
  const int sourceStride[4] = {in.width, in.width, in.width, in.hasAlpha ? in.width : 0};
  std::uint8_t* target[4] = {out.g.data(), out.b.data(), out.r.data(), out.hasAlpha ? out.a.data() : nullptr};
  const int targetStride[4] = {out.width, out.width, out.width, out.hasAlpha ? out.width : 0};
  sws_scale(scaler, source, sourceStride, 0, in.height, target, targetStride);
  sws_freeContext(scaler);
  return true;
}

}  // namespace lumora
