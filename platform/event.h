// A Windows-style event over portable C++: manual-reset (stays set until Reset) or
// auto-reset (one waiter consumes each Set). Any thread may call any member.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

class Event {
 public:
  enum class Kind { AutoReset, ManualReset };
  static constexpr std::chrono::milliseconds kInfinite = std::chrono::milliseconds::max();

  explicit Event(Kind kind, bool initiallySet = false) : m_kind(kind), m_set(initiallySet) {}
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
  // A WaitAny in progress: Set pokes it so that it re-checks both events.
  struct Observer {
    std::mutex mutex;  // guards poked
    std::condition_variable wake;
    bool poked = false;
  };

  bool TryConsume();
  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

  const Kind m_kind;
  std::mutex m_mutex;  // guards m_set and m_observers
  std::condition_variable m_changed;
  bool m_set;
  std::vector<Observer*> m_observers;
};

}  // namespace platform
