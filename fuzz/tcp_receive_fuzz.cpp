// libFuzzer target: arbitrary messages into the receiving side of the tcp kind.
#include "fuzz/receive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FeedMessages(4, data, size);
  return 0;
}
