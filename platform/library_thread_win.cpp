// Windows backend of the library thread: CreateThread. The thread's last act inside the
// library is one OS call that signals "finished" and waits alertably, with ExitThread
// queued to it as an APC: the OS ends the thread from inside that wait, so no
// instruction of the library runs after the signal, and the owner may unload the
// library as soon as it sees it. The ending itself waits for the loader lock, which
// is why the owner waits for the signal and never for the thread object.
// The starter waits until the thread runs its body: a new thread first passes through
// the loader, and an owner that unloaded the library right away would otherwise hold
// the loader lock while waiting for a thread that waits for that lock.
#include <windows.h>

#include "platform/library_thread.h"
#include "platform/win_text.h"

namespace platform {
namespace {

template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name) {
  const HMODULE handle = GetModuleHandleW(module);
  const FARPROC address = handle ? GetProcAddress(handle, name) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

}  // namespace

struct LibraryThread::State {
  std::function<void()> body;
  HANDLE begun = nullptr;     // manual-reset; set by the thread when its body starts
  HANDLE finished = nullptr;  // manual-reset; set by the thread when it has left the library
  HANDLE thread = nullptr;
  PAPCFUNC exitThread = nullptr;  // kernel32's ExitThread, called as an APC
};

namespace {

DWORD WINAPI Run(void* parameter) {
  auto* state = static_cast<LibraryThread::State*>(parameter);
  SetEvent(state->begun);
  state->body();
  // The owner may free the state as soon as "finished" is set: keep what is needed.
  const HANDLE finished = state->finished;
  QueueUserAPC(state->exitThread, GetCurrentThread(), 0);
  // Waiting on the thread's own handle never ends by itself: only the APC ends it.
  SignalObjectAndWait(finished, GetCurrentThread(), INFINITE, TRUE);
  return 0;
}

}  // namespace

LibraryThread::LibraryThread(const std::string& name, std::function<void()> body) : m_state(std::make_unique<State>()) {
  m_state->body = std::move(body);
  m_state->exitThread = SystemFunction<PAPCFUNC>(L"kernel32.dll", "ExitThread");
  if (!m_state->exitThread) return;
  m_state->begun = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_state->finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_state->begun || !m_state->finished) return;
  m_state->thread = CreateThread(nullptr, 0, &Run, m_state.get(), CREATE_SUSPENDED, nullptr);
  if (!m_state->thread) return;
  // Thread descriptions exist from Windows 10 on: looked up, not imported.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (const auto describe = SystemFunction<SetDescription>(L"kernel32.dll", "SetThreadDescription"))
    describe(m_state->thread, Wide(name).c_str());
  ResumeThread(m_state->thread);
  WaitForSingleObject(m_state->begun, INFINITE);
}

LibraryThread::~LibraryThread() {
  if (ProcessIsEnding()) {
    Abandon();
  } else {
    Join();
  }
}

bool LibraryThread::Started() const { return m_state && m_state->thread; }

void LibraryThread::Join() {
  if (!m_state) return;
  if (m_state->thread) {
    WaitForSingleObject(m_state->finished, INFINITE);
    CloseHandle(m_state->thread);
  }
  if (m_state->finished) CloseHandle(m_state->finished);
  if (m_state->begun) CloseHandle(m_state->begun);
  m_state.reset();
}

void LibraryThread::Abandon() {
  // The thread may have been ended anywhere, holding anything: nothing is freed.
  (void)m_state.release();
}

bool ProcessIsEnding() {
  using ShutdownInProgress = BOOLEAN(NTAPI*)();
  // Looked up on every call: this runs while the process is torn down, where even a
  // guarded static's first use could wait on a lock of an ended thread.
  const auto query = SystemFunction<ShutdownInProgress>(L"ntdll.dll", "RtlDllShutdownInProgress");
  return query && query();
}

}  // namespace platform
