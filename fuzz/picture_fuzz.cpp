// libFuzzer target: arbitrary bytes as a picture file, read as the picture preparation
// reads one: recognised by its content, decoded at its own size, and scaled down while
// decoding (a JPEG at a DCT scale).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lumora/picture_scaling.h"
#include "lumora/row_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumora::MemorySource source(data, size);
  const auto decoder = lumora::OpenRowDecoder(source);
  // Decoding time follows the declared size, which the header alone sets: beyond a few
  // million pixels a run would only be slow, not find more.
  if (!decoder || std::int64_t{decoder->PictureWidth()} * decoder->PictureHeight() > (1 << 22)) return 0;
  constexpr std::uint64_t kBound = 64 * 1024 * 1024;
  lumora::DecodeScaled(source, 0, 0, kBound);
  lumora::DecodeScaled(source, std::max(1, decoder->PictureWidth() / 3), std::max(1, decoder->PictureHeight() / 3), kBound);
  return 0;
}
