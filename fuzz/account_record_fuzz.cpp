// libFuzzer target: arbitrary bytes as the stored account record. The account never
// comes from beyond the record's account bytes, and holds no null.
#include <cstdlib>

#include "update/engine/user_account.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The record is read into a buffer of its size: never more reaches the unscrambling.
  const std::size_t limit = size < kAccountRecordBytes ? size : kAccountRecordBytes;
  const std::string account = UnscrambleAccount(data, limit);
  if (account.size() > (limit > kAccountOffset ? limit - kAccountOffset : 0)) std::abort();
  if (account.find('\0') != std::string::npos) std::abort();
  return 0;
}
