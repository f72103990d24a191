// Processes: this program's path, starting programs, and the hand-over wait by which a
// copy of the updater waits for the process that started it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Full path of the running program.
std::string CurrentProgramPath();

// The process number of this process.
std::uint32_t CurrentProcessId();

// The number of the calling thread, as the OS counts threads.
std::uint32_t CurrentThreadId();

// How many threads of this process carry the name now.
std::size_t CountThreadsNamed(const std::string& name);

// A handle to this process that programs started afterwards inherit; its number is
// what they receive on their command line and pass to WaitForInheritedProcess.
// (Windows: an inheritable SYNCHRONIZE handle; Linux: a pidfd without close-on-exec.)
// Created once per process. Empty when the system refuses.
std::optional<std::int64_t> InheritableSelfHandle();

// An inheritable wait handle of another process, by its process number; empty when
// the process does not exist or may not be opened.
std::optional<std::int64_t> OpenProcessWaitHandle(std::uint32_t processId);

// Waits without a time limit until the process behind an inherited handle number has
// ended, then closes the handle. Returns false at once when the number is no valid
// process handle (0 included); nothing is waited for then.
bool WaitForInheritedProcess(std::int64_t handleNumber);

// Waits up to the time given for the process with this number to end. True when it
// has ended or never was (nothing to wait for); false when it still runs, or may not
// be watched.
bool WaitForProcessExit(std::uint32_t processId, std::chrono::milliseconds timeout);

// The full path of the program file a process runs; empty when it is unknown (the
// process has ended or may not be looked at).
std::string ProgramPathOf(std::uint32_t processId);

// Starts a program with arguments (each passed as one argument, no shell involved)
// and does not wait. Empty when it could not be started; otherwise its process number.
// Linux: a program file the owner may not execute gets that right first, since Windows
// asks for none (an updater extracted from a cabinet comes without it).
std::optional<std::uint32_t> StartProgram(const std::string& program, const std::vector<std::string>& arguments);

// No time limit for RunProgramAndWait.
inline constexpr std::chrono::milliseconds kNoTimeLimit{-1};

// Starts a program and waits for it; its exit code, or empty when it could not be run.
// A program still running at the time limit is ended, and the result is empty.
std::optional<int> RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds timeLimit = kNoTimeLimit);
// The same with the program's standard output and error written to a new file.
std::optional<int> RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& outputPath, std::chrono::milliseconds timeLimit = kNoTimeLimit);

// Starts a program or document hidden and waits for the started process without a time
// limit (Windows: ShellExecuteExW, default verb, SW_HIDE; when the shell hands the file
// to a program that already runs, there is nothing to wait for). Linux: the file itself
// is started as a program, no shell, the parameters split at blanks into its
// arguments; a file the owner may not execute gets that right first, since Windows
// asks for none. True when it was started, whatever its exit code.
bool RunHiddenAndWait(const std::string& file, const std::string& parameters);

// How a program's file name is compared.
enum class NameMatch { IgnoreCase, Exact };

// The process numbers of the running programs whose executable has this file name
// (by default compared without regard to case, as Windows names files), on this
// machine. Linux: a machine is a state root, so only the processes started under the
// state root of this process count: those whose environment, as they were started
// with it, names the same state-root folder (see platform/state_root.h). A process
// passes its environment on to the programs it starts, so a program started under a
// test's or a demo's state root belongs to it, and another checkout's, test's or
// user's does not. Windows: every process of the system (under Wine: of the prefix).
std::vector<std::uint32_t> FindProcessesByName(const std::string& executableName,
                                               NameMatch match = NameMatch::IgnoreCase);

// Ends a process at once (TerminateProcess with the exit code; SIGKILL, where the code
// cannot be chosen). False when it could not be ended.
bool TerminateProcessById(std::uint32_t processId, std::uint32_t exitCode = 0);

// Opens a document or an address with the user's program for it (ShellExecuteExW
// "open"; Linux: xdg-open, or the program that ZENTU_OPENER names). Does not wait.
bool OpenDocument(const std::string& target);

// Runs a command line (program and arguments as one text, read by the Windows rules
// for quotes and backslashes) in the normal show state and does not wait (WinExec;
// Linux: the words as CommandLineToArgvW splits them, the program found on PATH).
// True when it was started.
bool RunCommandLine(const std::string& commandLine);

// The words of a command line as CommandLineToArgvW splits them.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Opens an address with the system's own browser, for when the user named none:
// Windows "IEXPLORE.EXE" with the address as parameter; Linux the document opener
// (OpenDocument). True when it was started.
bool OpenWithSystemBrowser(const std::string& url);

}  // namespace platform
