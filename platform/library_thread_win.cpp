// Windows backend of the library thread: CreateThread, with a reference on the module
// that holds the thread's code, taken by the starter (GetModuleHandleExW by address)
// and released by the thread's last act, FreeLibraryAndExitThread. The owner waits for
// "finished", set when the body has returned, and never for the thread object: the
// thread's end waits for the loader lock, which an unloading owner may hold.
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
  HMODULE module = nullptr;   // the thread's reference on the module of this code
  HANDLE finished = nullptr;  // manual-reset; set by the thread when its body has returned
  HANDLE thread = nullptr;
  DWORD threadId = 0;
};

namespace {

DWORD WINAPI Run(void* parameter) {
  auto* state = static_cast<LibraryThread::State*>(parameter);
  state->body();
  // The owner may free the state as soon as "finished" is set: keep what is needed.
  const HMODULE module = state->module;
  SetEvent(state->finished);
  // When this reference is the last, the library's clean-up runs here, under the
  // loader lock; the thread then ends inside the OS.
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

LibraryThread::LibraryThread(const std::string& name, std::function<void()> body) : m_state(std::make_unique<State>()) {
  m_state->body = std::move(body);
  m_state->finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_state->finished) return;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Run), &m_state->module))
    return;
  m_state->thread = CreateThread(nullptr, 0, &Run, m_state.get(), CREATE_SUSPENDED, &m_state->threadId);
  if (!m_state->thread) {
    // The starter runs in the library while its client holds it: this is not the last reference.
    FreeLibrary(m_state->module);
    return;
  }
  // Thread descriptions exist from Windows 10 on: looked up, not imported.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (const auto describe = SystemFunction<SetDescription>(L"kernel32.dll", "SetThreadDescription"))
    describe(m_state->thread, Wide(name).c_str());
  ResumeThread(m_state->thread);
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
    // On the thread itself the body has returned: this is its release's clean-up.
    if (GetCurrentThreadId() != m_state->threadId) WaitForSingleObject(m_state->finished, INFINITE);
    CloseHandle(m_state->thread);
  }
  if (m_state->finished) CloseHandle(m_state->finished);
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
