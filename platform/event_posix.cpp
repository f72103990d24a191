// Events over std::mutex and std::condition_variable.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/event.h"

namespace platform {
namespace {

// A WaitAny in progress: Set pokes it so that it re-checks both events.
struct Observer {
  std::mutex mutex;  // guards poked
  std::condition_variable wake;
  // A flag rather than a bare notify, so a Set that lands before WaitAny starts to wait is
  // remembered.
  bool poked = false;
};

// A deadline that never overflows for the infinite time-out.
std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  if (timeout >= std::chrono::hours(24 * 365)) return std::chrono::steady_clock::time_point::max();
  return now + timeout;
}

}  // namespace

struct Event::State {
  State(Kind k, bool initiallySet) : kind(k), set(initiallySet) {}

  // Tests and clears under one lock, so of several threads racing for one auto-reset Set exactly
  // one gets true.
  bool TryConsume() {
    std::lock_guard lock(mutex);
    if (!set) return false;
    if (kind == Kind::AutoReset) set = false;
    return true;
  }
  void AddObserver(Observer* observer) {
    std::lock_guard lock(mutex);
    observers.push_back(observer);
  }
  void RemoveObserver(Observer* observer) {
    std::lock_guard lock(mutex);
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
  }

  const Kind kind;
  std::mutex mutex;  // guards set and observers: any thread sets, resets and waits
  std::condition_variable changed;
  bool set;
  // Not owned: each points into the stack frame of a running WaitAny, which must remove it before
  // returning.
  std::vector<Observer*> observers;
};

Event::Event(Kind kind, bool initiallySet) : m_state(std::make_unique<State>(kind, initiallySet)) {}

Event::~Event() = default;

void Event::Set() {
  State& s = *m_state;
  std::lock_guard lock(s.mutex);
  s.set = true;
  if (s.kind == Kind::AutoReset) {
    s.changed.notify_one();
  } else {
    s.changed.notify_all();
  }
  // The lock order is event, then observer; WaitAny never takes an event's mutex while holding its
  // observer's, so the two cannot deadlock. Every observer is poked even for auto-reset, since
  // TryConsume decides who gets the Set.
  for (Observer* observer : s.observers) {
    std::lock_guard observerLock(observer->mutex);
    observer->poked = true;
    observer->wake.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(m_state->mutex);
  m_state->set = false;
}

bool Event::WaitFor(std::chrono::milliseconds timeout) {
  State& s = *m_state;
  const auto deadline = DeadlineAfter(timeout);
  std::unique_lock lock(s.mutex);
  // An event already set skips the loop, so a 0ms time-out is a poll: set gives true, unset gives
  // false after the first wait.
  while (!s.set) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      s.changed.wait(lock);
    } else if (s.changed.wait_until(lock, deadline) == std::cv_status::timeout && !s.set) {
      return false;
    }
  }
  if (s.kind == Kind::AutoReset) s.set = false;
  return true;
}

int Event::WaitAny(Event& first, Event& second, std::chrono::milliseconds timeout) {
  State& a = *first.m_state;
  State& b = *second.m_state;
  const auto deadline = DeadlineAfter(timeout);
  Observer observer;
  // Registered before the first check, so no Set can fall between checking and listening.
  a.AddObserver(&observer);
  b.AddObserver(&observer);
  int result = -1;
  for (;;) {
    {
      std::lock_guard lock(observer.mutex);
      observer.poked = false;
    }
    // The first event is tried before the second on every pass, which gives the lower index
    // precedence; the break leaves the second one's flag untouched.
    if (a.TryConsume()) {
      result = 0;
      break;
    }
    if (b.TryConsume()) {
      result = 1;
      break;
    }
    std::unique_lock lock(observer.mutex);
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      observer.wake.wait(lock, [&] { return observer.poked; });
    } else if (!observer.wake.wait_until(lock, deadline, [&] { return observer.poked; })) {
      // The result is still -1 here: the deadline passed with no poke since the last check.
      break;
    }
  }
  a.RemoveObserver(&observer);
  b.RemoveObserver(&observer);
  return result;
}

}  // namespace platform
