// Wall-clock time as the system's logs and file times need it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// Seconds since 1 January 1970 (UTC), 64-bit.
std::int64_t NowSeconds();

// Broken-down local time of a moment given in seconds since 1970.
std::tm LocalTime(std::int64_t secondsSince1970);

// strftime of a local moment, e.g. FormatLocalTime(t, "%H:%M:%S").
std::string FormatLocalTime(std::int64_t secondsSince1970, const char* format);

// Milliseconds of a monotonic clock, wrapping at 32 bits (the tick count).
std::uint32_t TickCountMs();

// Local broken-down time back to seconds since 1970 (mktime); -1 when not representable.
std::int64_t LocalTimeToSeconds(std::tm local);

}  // namespace platform
