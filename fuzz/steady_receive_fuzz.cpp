// libFuzzer target: arbitrary messages (pieces and acknowledgements) into the steady
// kind, whose sender has pieces out; holding and window arithmetic must stay bounded.
#include "fuzz/receive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FeedSteady(data, size);
  return 0;
}
