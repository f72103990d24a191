// Windows backend of the clock: localtime_s.
#include "platform/clock.h"

namespace platform {

std::tm LocalTime(std::int64_t secondsSince1970) {
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

}  // namespace platform
