// Windows backend of processes: GetModuleFileNameW, CreateProcessW with inherited
// handles, and inherited process handles (SYNCHRONIZE) whose number goes on a command
// line.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <mutex>

#include "platform/text.h"

#include "platform/process.h"
#include "platform/win_text.h"

namespace platform {
namespace {

// One argument quoted the way CommandLineToArgvW and the C run-time read it back.
std::wstring Quote(const std::wstring& argument) {
  // Without blanks or quotes the text reads back unchanged, even with backslashes in it. An empty
  // argument does need quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      // What a run of backslashes means depends on the character after it, so they are only
      // counted here and written once that is known.
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Each backslash is doubled and one more escapes the quote: a\"b with its one backslash is
      // written with three before the quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// Starts the program; handles of the new process and thread on success.
bool Create(const std::string& program, const std::vector<std::string>& arguments, PROCESS_INFORMATION& info,
            HANDLE output = nullptr) {
  const std::wstring path = Wide(program);
  // By custom the first word is the program itself; the arguments follow as a program expects them
  // in argv.
  std::wstring commandLine = Quote(path);
  for (const std::string& argument : arguments) commandLine += L" " + Quote(Wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // STARTF_USESTDHANDLES replaces all three standard handles at once, so the input has to be named
  // too and is passed on from this process.
  if (output) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  // Handles marked inheritable (the hand-over handle of a self-update) go along.
  return CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info) != 0;
}

}  // namespace

std::string CurrentProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // When the buffer is too small the returned length equals its size, so only a smaller length
    // means the whole path is there. Otherwise the buffer doubles, from 260 to 520 characters and
    // so on.
    if (length < path.size()) {
      path.resize(length);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

std::uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

namespace {

// Thread descriptions exist from Windows 10 on: looked up, not imported.
template <typename Function>
Function KernelFunction(const char* name) {
  // kernel32 is loaded in every process, so a plain lookup is enough and there is no reference to
  // give back.
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(kernel ? GetProcAddress(kernel, name) : nullptr));
}

}  // namespace

std::size_t CountThreadsNamed(const std::string& name) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get = KernelFunction<GetDescription>("GetThreadDescription");
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (!get || snapshot == INVALID_HANDLE_VALUE) return 0;
  // Compared in full length, as Windows does not shorten thread descriptions.
  const std::wstring wanted = Wide(name);
  std::size_t count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is filled in first.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // A thread snapshot covers the whole system, whatever process number it is asked for.
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    // The thread may have ended since the snapshot was taken.
    if (!thread) continue;
    PWSTR description = nullptr;
    if (SUCCEEDED(get(thread, &description)) && description) {
      if (wanted == description) ++count;
      // The system allocates the description and leaves freeing it to the caller.
      LocalFree(description);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return count;
}

std::optional<std::int64_t> InheritableSelfHandle() {
  static std::once_flag once;
  static HANDLE handle = nullptr;  // written once under the once_flag, read-only afterwards
  // GetCurrentProcess gives a pseudo-handle that would mean the child itself once used there, so a
  // real handle is made from it. It can only be waited on (SYNCHRONIZE), is marked inheritable and
  // stays open as long as the process. If that fails, handle stays null and later calls give empty
  // as well.
  std::call_once(once, [] {
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &handle, SYNCHRONIZE, TRUE, 0);
  });
  if (!handle) return std::nullopt;
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(handle));
}

std::optional<std::int64_t> OpenProcessWaitHandle(std::uint32_t processId) {
  // TRUE marks the handle inheritable. The caller owns it until WaitForInheritedProcess has waited
  // on it and closed it.
  HANDLE handle = OpenProcess(SYNCHRONIZE, TRUE, processId);
  if (!handle) return std::nullopt;
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(handle));
}

bool WaitForInheritedProcess(std::int64_t handleNumber) {
  // 0 is no handle, and negative numbers are pseudo-handles (-1 is this very process).
  if (handleNumber <= 0) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handleNumber));
  // A number that is no open handle makes the wait fail at once, and nothing is closed then.
  if (WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0) return false;
  CloseHandle(handle);
  return true;
}

std::optional<std::uint32_t> StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  PROCESS_INFORMATION info{};
  if (!Create(program, arguments, info)) return std::nullopt;
  // Closing the handles does not end the process. Its number may be given to another process once
  // it has ended and no handle to it is open.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

namespace {

std::optional<int> WaitForExitCode(PROCESS_INFORMATION& info, std::chrono::milliseconds timeLimit) {
  CloseHandle(info.hThread);
  const DWORD wait = timeLimit == kNoTimeLimit ? INFINITE
                                               : static_cast<DWORD>(std::clamp<std::int64_t>(timeLimit.count(), 0, INFINITE - 1));
  if (WaitForSingleObject(info.hProcess, wait) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    return std::nullopt;
  }
  DWORD code = 0;
  const bool got = GetExitCodeProcess(info.hProcess, &code) != 0;
  CloseHandle(info.hProcess);
  if (!got) return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace

std::optional<int> RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds timeLimit) {
  PROCESS_INFORMATION info{};
  if (!Create(program, arguments, info)) return std::nullopt;
  return WaitForExitCode(info, timeLimit);
}

std::optional<int> RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& outputPath, std::chrono::milliseconds timeLimit) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE output = CreateFileW(Wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return std::nullopt;
  PROCESS_INFORMATION info{};
  const bool created = Create(program, arguments, info, output);
  CloseHandle(output);
  if (!created) return std::nullopt;
  return WaitForExitCode(info, timeLimit);
}

std::vector<std::uint32_t> FindProcessesByName(const std::string& executableName, NameMatch match) {
  std::vector<std::uint32_t> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is filled in first.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // szExeFile holds the bare file name without a folder, so it can be compared directly.
    const std::string file = Narrow(entry.szExeFile, wcslen(entry.szExeFile));
    if (match == NameMatch::Exact ? file == executableName : text::EqualsIgnoreCase(file, executableName))
      found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

bool WaitForProcessExit(std::uint32_t processId, std::chrono::milliseconds timeout) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  // No such process (any more): ERROR_INVALID_PARAMETER.
  if (!process) return processId != 0 && GetLastError() == ERROR_INVALID_PARAMETER;
  const auto ms = std::clamp<std::int64_t>(timeout.count(), 0, INFINITE - 1);
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

std::string ProgramPathOf(std::uint32_t processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return {};
  std::wstring path(32768, L'\0');  // the longest path Windows knows
  DWORD size = static_cast<DWORD>(path.size());
  const bool known = QueryFullProcessImageNameW(process, 0, path.data(), &size) != 0;
  CloseHandle(process);
  return known ? Narrow(path.data(), size) : std::string();
}

bool TerminateProcessById(std::uint32_t processId, std::uint32_t exitCode) {
  // Opened with the right to terminate only; a process that has gone or is protected from this
  // user gives false here.
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
  if (!process) return false;
  const bool ended = TerminateProcess(process, exitCode) != 0;
  CloseHandle(process);
  return ended;
}

bool OpenDocument(const std::string& target) {
  const std::wstring wide = Wide(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != 0;
}

bool RunHiddenAndWait(const std::string& file, const std::string& parameters) {
  const std::wstring wideFile = Wide(file);
  const std::wstring wideParameters = Wide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No error dialog: nobody may be there to close it, and the worker would wait.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpFile = wideFile.c_str();
  info.lpParameters = parameters.empty() ? nullptr : wideParameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return false;
  // The shell leaves hProcess null when it started no new process. A handle it does return,
  // because of SEE_MASK_NOCLOSEPROCESS, has to be closed here.
  if (info.hProcess) {
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
  }
  return true;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  // An empty text would give the program's own path.
  if (commandLine.empty()) return {""};
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(Wide(commandLine).c_str(), &count);
  // A failed split gives an empty list, unlike an empty text, which gives one empty word.
  if (!arguments) return words;
  for (int i = 0; i < count; ++i) words.push_back(Narrow(arguments[i], wcslen(arguments[i])));
  // The array and its strings are one block, so a single LocalFree releases all of it.
  LocalFree(arguments);
  return words;
}

bool RunCommandLine(const std::string& commandLine) {
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring line = Wide(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION info{};
  // FALSE: unlike programs started through Create, this one inherits no handles.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

bool OpenWithSystemBrowser(const std::string& url) {
  const std::wstring parameters = Wide(url);
  // ShellExecuteW returns a number dressed as a handle; values above 32 mean success, lower ones
  // are error codes.
  return reinterpret_cast<INT_PTR>(
             ShellExecuteW(nullptr, L"open", L"IEXPLORE.EXE", parameters.c_str(), nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace platform
