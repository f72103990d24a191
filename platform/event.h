// A Windows-style event (the OS event on Windows): manual-reset (stays set until Reset) or
// auto-reset (one waiter consumes each Set). Any thread may call any member.
#pragma once

#include <chrono>
#include <memory>

namespace platform {

class Event {
 public:
  enum class Kind { AutoReset, ManualReset };
  static constexpr std::chrono::milliseconds kInfinite = std::chrono::milliseconds::max();

  explicit Event(Kind kind, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  void Wait() { WaitFor(kInfinite); }
  // True when the event was set within the time-out (and, auto-reset, consumed).
  bool WaitFor(std::chrono::milliseconds timeout);

  // Waits for whichever of two events is set first and returns its index (0 or 1),
  // or -1 on time-out. As with the OS's wait for any of several objects, the lower
  // index wins when both are set, and only the reported event is consumed.
  static int WaitAny(Event& first, Event& second, std::chrono::milliseconds timeout);

 private:
  struct State;  // the OS event on Windows; a mutex, a condition and observers elsewhere
  std::unique_ptr<State> m_state;
};

}  // namespace platform
