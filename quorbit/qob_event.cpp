/*
 * Builds the creation stamp by splitting the 64-bit time into two halves and writing each as a
 * signed decimal.
 */
#include "quorbit/qob_event.h"

std::string QobTimestamp(std::int64_t secondsSince1970) {
  const auto bits = static_cast<std::uint64_t>(secondsSince1970);
  const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
  const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
  return std::to_string(low) + std::to_string(high);
}
