// Portable: events over std::mutex and std::condition_variable.
#include "platform/event.h"

#include <algorithm>

namespace platform {
namespace {

// A deadline that never overflows for the infinite time-out.
std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  // kInfinite is milliseconds::max(), which would overflow when added to now, so a year or more
  // becomes max(), the mark for no deadline; 20ms simply gives now + 20ms.
  if (timeout >= std::chrono::hours(24 * 365)) return std::chrono::steady_clock::time_point::max();
  return now + timeout;
}

}  // namespace

void Event::Set() {
  std::lock_guard lock(m_mutex);
  m_set = true;
  if (m_kind == Kind::AutoReset) {
    // One waiter is enough: the first to wake clears the flag, and others would only go back to
    // waiting.
    m_changed.notify_one();
  } else {
    m_changed.notify_all();
  }
  // Observers are poked with m_mutex held, so RemoveObserver cannot finish, and the observer on
  // WaitAny's stack cannot go away, in the middle of this loop.
  for (Observer* observer : m_observers) {
    std::lock_guard observerLock(observer->mutex);
    observer->poked = true;
    observer->wake.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(m_mutex);
  m_set = false;
}

bool Event::TryConsume() {
  std::lock_guard lock(m_mutex);
  if (!m_set) return false;
  if (m_kind == Kind::AutoReset) m_set = false;
  return true;
}

bool Event::WaitFor(std::chrono::milliseconds timeout) {
  const auto deadline = DeadlineAfter(timeout);
  std::unique_lock lock(m_mutex);
  // The loop absorbs spurious wake-ups and an auto-reset Set that another waiter consumed first; a
  // Set that arrives right at the deadline still counts.
  while (!m_set) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      m_changed.wait(lock);
    } else if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && !m_set) {
      return false;
    }
  }
  if (m_kind == Kind::AutoReset) m_set = false;
  return true;
}

void Event::AddObserver(Observer* observer) {
  std::lock_guard lock(m_mutex);
  m_observers.push_back(observer);
}

void Event::RemoveObserver(Observer* observer) {
  std::lock_guard lock(m_mutex);
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

int Event::WaitAny(Event& first, Event& second, std::chrono::milliseconds timeout) {
  const auto deadline = DeadlineAfter(timeout);
  Observer observer;
  first.AddObserver(&observer);
  second.AddObserver(&observer);
  int result = -1;
  for (;;) {
    {
      // Cleared before the events are checked: a Set after the checks pokes again and the wait
      // below returns at once, whereas clearing after them would lose it.
      std::lock_guard lock(observer.mutex);
      observer.poked = false;
    }
    if (first.TryConsume()) {
      result = 0;
      break;
    }
    if (second.TryConsume()) {
      result = 1;
      break;
    }
    std::unique_lock lock(observer.mutex);
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      observer.wake.wait(lock, [&] { return observer.poked; });
    } else if (!observer.wake.wait_until(lock, deadline, [&] { return observer.poked; })) {
      break;
    }
  }
  first.RemoveObserver(&observer);
  second.RemoveObserver(&observer);
  return result;
}

}  // namespace platform
