// The speed of a download as a person reads it: bytes per second over the last few
// seconds (from the start while it is younger), and the time the rest will take at
// that speed. Plain arithmetic over the samples it is given; one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

class CTransferRate {
 public:
  // The bytes received so far at a moment of a monotonic clock, in milliseconds.
  void Add(std::uint64_t bytes, std::int64_t atMs);
  // 0 until two samples lie at least a little apart.
  std::uint64_t BytesPerSecond() const;
  // Seconds for remaining bytes at the current speed; nothing while it is unknown.
  std::optional<std::int64_t> SecondsFor(std::uint64_t remaining) const;

 private:
  static constexpr std::int64_t kWindowMs = 5000;
  struct Sample {
    std::int64_t atMs;
    std::uint64_t bytes;
  };
  std::deque<Sample> m_samples;  // oldest first, spanning at most the window
};
