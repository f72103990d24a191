// Portable half of the clock.
#include "platform/clock.h"

#include <chrono>

namespace platform {

std::uint32_t TickCountMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the count restarts after about 49.7 days; unsigned
  // subtraction still gives shorter intervals correctly across the wrap.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string FormatLocalTime(std::int64_t secondsSince1970, const char* format) {
  const std::tm local = LocalTime(secondsSince1970);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  // A result that does not fit in 64 bytes makes strftime return 0, giving an empty string.
  return std::string(buffer, n);
}

std::int64_t LocalTimeToSeconds(std::tm local) {
  // Lets mktime decide whether daylight saving applies.
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  return static_cast<std::int64_t>(t);
}

}  // namespace platform
