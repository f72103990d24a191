// Events are the OS's: Set, Reset and the waits are single kernel calls, and waiting
// for either of two is the OS's own wait for several objects.
#include <windows.h>

#include <cstdlib>

#include "platform/event.h"

namespace platform {
namespace {

DWORD WaitMilliseconds(std::chrono::milliseconds timeout) {
  if (timeout.count() <= 0) return 0;
  if (timeout.count() >= static_cast<long long>(INFINITE)) return INFINITE;
  return static_cast<DWORD>(timeout.count());
}

}  // namespace

struct Event::State {
  HANDLE handle;
};

Event::Event(Kind kind, bool initiallySet)
    : m_state(std::make_unique<State>(
          State{CreateEventW(nullptr, kind == Kind::ManualReset, initiallySet ? TRUE : FALSE, nullptr)})) {
  // Without its event an object that waits cannot work at all; this only happens
  // when the process is out of kernel handles.
  if (!m_state->handle) std::abort();
}

Event::~Event() { CloseHandle(m_state->handle); }

void Event::Set() { SetEvent(m_state->handle); }

void Event::Reset() { ResetEvent(m_state->handle); }

bool Event::WaitFor(std::chrono::milliseconds timeout) {
  return WaitForSingleObject(m_state->handle, WaitMilliseconds(timeout)) == WAIT_OBJECT_0;
}

int Event::WaitAny(Event& first, Event& second, std::chrono::milliseconds timeout) {
  const HANDLE handles[2] = {first.m_state->handle, second.m_state->handle};
  const DWORD result = WaitForMultipleObjects(2, handles, FALSE, WaitMilliseconds(timeout));
  if (result == WAIT_OBJECT_0) return 0;
  if (result == WAIT_OBJECT_0 + 1) return 1;
  return -1;
}

}  // namespace platform
