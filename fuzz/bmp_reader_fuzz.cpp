// libFuzzer target: arbitrary bytes as a bitmap file into the picture component's reader.
#include <cstddef>
#include <cstdint>

#include "lumora/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumora::ReadBmp(data, size);
  return 0;
}
