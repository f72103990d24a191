// IClock: the time and the waits of the updater: the moment that seeds the run's
// cache-busting text, and the pauses it makes (after ending a process, after replacing
// the version list). Any thread.
#pragma once

#include <chrono>
#include <cstdint>

class IClock {
 public:
  virtual ~IClock() = default;
  // Seconds since 1 January 1970 (UTC).
  virtual std::int64_t NowSeconds() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The system's clock; process-wide, never destroyed.
IClock& SystemClock();
