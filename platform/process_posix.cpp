// Linux backend of processes: /proc for the own path, posix_spawn to start programs,
// pidfds as the stand-in for inherited process handles, and /proc again for finding
// programs by name on this machine, which is this process's state root.
#include "platform/process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/filesystem.h"
#include "platform/state_root.h"
#include "platform/text.h"

// posix_spawn gives the child just the environment it is handed, so Spawn passes this one on and
// started programs see the variables of this process.
extern char** environ;

namespace platform {
namespace {

// The link text under /proc/self/fd tells what kind of file a descriptor is. Any other open
// descriptor, such as a pipe or a log file, is turned down here before it could be polled or
// closed by mistake.
bool IsPidfd(int fd) {
  char link[64];
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
  // A number that is not open in this process has no link, so readlink fails and the answer is no.
  if (n <= 0) return false;
  return std::string(link, static_cast<std::size_t>(n)) == "anon_inode:[pidfd]";
}

// Shared by the start functions below. The child still has to be reaped: the caller either waits
// for the returned process number or gives it to Track, otherwise it stays a zombie.
std::optional<pid_t> Spawn(const std::string& program, const std::vector<std::string>& arguments,
                           bool searchPath = false, const std::string* outputPath = nullptr) {
  // argv needs writable char pointers, so the words are copied. The pointers are taken only after
  // the last push_back, since a reallocation or a moved short string would leave them dangling.
  std::vector<std::string> argvText;
  argvText.reserve(arguments.size() + 1);
  argvText.push_back(program);
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  // Standard error becomes a duplicate of the opened standard output, so both share one file
  // position and do not overwrite each other. The open has to come before the dup2.
  if (outputPath) {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  const int failed = searchPath ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                                : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno; pid counts only
  // after 0.
  if (failed != 0) return std::nullopt;
  return pid;
}

// Windows runs a program without any execute permission; files extracted from a
// cabinet or rewritten by signing come without one here: the owner gets it.
void GrantOwnerExecute(const std::string& file) {
  // Errors are kept here and not reported: when the right cannot be added, the start that follows
  // fails and tells the caller.
  std::error_code error;
  const auto permissions = std::filesystem::status(file, error).permissions();
  // Only a missing owner bit is added and the others stay as they are: 0644 becomes 0744, while
  // 0755 is left alone.
  if (!error && (permissions & std::filesystem::perms::owner_exec) == std::filesystem::perms::none)
    std::filesystem::permissions(file, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add, error);
}

// A folder by identity: two spellings of one folder (a symbolic link, "a/./b", a
// relative path) are the same folder.
struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> FolderIdOf(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FolderId{info.st_dev, info.st_ino};
}

// The state root another process was started under: what its environment at the
// start names (the variables that StateRootOf reads), a relative one taken from its
// working folder. Empty when its environment may not be read (another user's), or
// when the folder does not exist, so that the process belongs to no machine here.
std::optional<FolderId> StateRootOfProcess(const std::string& procFolder) {
  std::string environment;
  if (!ReadWholeFile(procFolder + "/environ", environment) || environment.empty()) return std::nullopt;
  const auto lookup = [&environment](const char* name) -> std::optional<std::string> {
    const std::string prefix = std::string(name) + "=";
    for (std::size_t start = 0; start < environment.size();) {
      std::size_t end = environment.find('\0', start);
      if (end == std::string::npos) end = environment.size();
      if (environment.compare(start, prefix.size(), prefix) == 0)
        return environment.substr(start + prefix.size(), end - start - prefix.size());
      start = end + 1;
    }
    return std::nullopt;
  };
  std::string root = StateRootOf(lookup);
  if (root.empty() || root.front() != '/') root = procFolder + "/cwd/" + root;
  return FolderIdOf(root);
}

// Nobody waits for a started child: finished ones are reaped at the next start, and
// any left over when this process ends go to init.
void Track(pid_t child) {
  static std::mutex startedMutex;  // guards started: any thread may start programs
  static std::vector<pid_t> started;
  std::lock_guard lock(startedMutex);
  // waitpid gives 0 while the child runs, its number once it is reaped here, and -1 when it is no
  // longer our child; the last two drop the entry. Asking for each number, and not for -1, keeps
  // this from taking the exit status of a child that RunProgramAndWait is waiting for on another
  // thread.
  std::erase_if(started, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
  started.push_back(child);
}

}  // namespace

std::string CurrentProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink writes no terminating zero, so the text is built from the returned length; a failure
  // gives an empty path.
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::gettid()); }

std::size_t CountThreadsNamed(const std::string& name) {
  // The kernel keeps at most 15 characters of a thread name, so a longer one is cut the same way
  // before comparing. Names that differ only after the 15th character count as the same.
  const std::string wanted = name.substr(0, 15);
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error)) {
    std::string comm;
    // A thread may end between the listing and the read; it is then skipped.
    if (!ReadWholeFile(it->path().string() + "/comm", comm)) continue;
    // The kernel ends comm with a newline that is not part of the name.
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == wanted) ++count;
  }
  return count;
}

namespace {

// A pidfd that programs started afterwards inherit. pidfd_open always sets
// close-on-exec: left so, the number on a started program's command line would name
// nothing there, and its wait for its starter would end at once.
int OpenInheritablePidfd(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return -1;
  if (::fcntl(fd, F_SETFD, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<std::int64_t> InheritableSelfHandle() {
  static std::once_flag once;
  static int handle = -1;  // written once under the once_flag, read-only afterwards
  std::call_once(once, [] { handle = OpenInheritablePidfd(::getpid()); });
  if (handle < 0) return std::nullopt;
  return handle;
}

std::optional<std::int64_t> OpenProcessWaitHandle(std::uint32_t processId) {
  const int fd = OpenInheritablePidfd(static_cast<pid_t>(processId));
  if (fd < 0) return std::nullopt;
  return fd;
}

bool WaitForInheritedProcess(std::int64_t handleNumber) {
  // Descriptors are ints, so a larger number is refused before the cast could turn it into some
  // other descriptor.
  if (handleNumber <= 0 || handleNumber > INT_MAX) return false;
  const int fd = static_cast<int>(handleNumber);
  if (!IsPidfd(fd)) return false;
  // A pidfd becomes readable when its process ends, even if the parent has not reaped it yet, so
  // this also works for children that Track still holds.
  pollfd entry{fd, POLLIN, 0};
  int rc;
  // A signal handler can interrupt poll; the wait then simply starts again.
  do {
    rc = ::poll(&entry, 1, -1);
  } while (rc < 0 && errno == EINTR);
  ::close(fd);
  return rc > 0;
}

std::optional<std::uint32_t> StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  // This has to come before the spawn, which fails on a file without the execute right.
  GrantOwnerExecute(program);
  const auto pid = Spawn(program, arguments);
  if (!pid) return std::nullopt;
  Track(*pid);
  return static_cast<std::uint32_t>(*pid);
}

namespace {

std::optional<int> WaitForExitCode(pid_t pid, std::chrono::milliseconds timeLimit) {
  if (timeLimit != kNoTimeLimit && !WaitForProcessExit(static_cast<std::uint32_t>(pid), timeLimit)) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

}  // namespace

std::optional<int> RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds timeLimit) {
  const auto pid = Spawn(program, arguments);
  return pid ? WaitForExitCode(*pid, timeLimit) : std::nullopt;
}

std::optional<int> RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& outputPath, std::chrono::milliseconds timeLimit) {
  const auto pid = Spawn(program, arguments, false, &outputPath);
  return pid ? WaitForExitCode(*pid, timeLimit) : std::nullopt;
}

bool RunHiddenAndWait(const std::string& file, const std::string& parameters) {
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < parameters.size();) {
    const std::size_t blank = parameters.find(' ', start);
    const std::size_t end = blank == std::string::npos ? parameters.size() : blank;
    // Neighbouring blanks give no empty argument: "a  b" becomes a and b. Quotes have no meaning
    // here, so a quoted text with a blank inside is still split.
    if (end > start) arguments.push_back(parameters.substr(start, end - start));
    start = end + 1;
  }
  GrantOwnerExecute(file);
  const auto pid = Spawn(file, arguments);
  if (!pid) return false;
  // Started is what counts; how it ended (an exit code, a signal) does not.
  int status = 0;
  // Waiting also reaps the child, which is why it is not handed to Track.
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

std::vector<std::uint32_t> FindProcessesByName(const std::string& executableName, NameMatch match) {
  std::vector<std::uint32_t> found;
  const std::optional<FolderId> machine = FolderIdOf(StateRoot());
  if (!machine) return found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (error) {
      error.clear();
      continue;
    }
    const std::string file = exe.filename().string();
    if (!(match == NameMatch::Exact ? file == executableName : text::EqualsIgnoreCase(file, executableName))) continue;
    // Only now, for the few of that name: whose machine it is.
    if (StateRootOfProcess(entry.path().string()) == machine)
      found.push_back(static_cast<std::uint32_t>(std::stoul(name)));
  }
  return found;
}

bool WaitForProcessExit(std::uint32_t processId, std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
  if (fd < 0) return errno == ESRCH;
  // A pidfd turns readable when the process ends, before anyone reaps it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd entry{fd, POLLIN, 0};
  int rc;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    rc = ::poll(&entry, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
    if (rc >= 0 || errno != EINTR) break;
  }
  ::close(fd);
  return rc > 0;
}

std::string ProgramPathOf(std::uint32_t processId) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(processId) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool TerminateProcessById(std::uint32_t processId, std::uint32_t /*exitCode*/) {
  // kill with 0 would signal the whole process group of the caller, so 0 is refused first.
  return processId != 0 && ::kill(static_cast<pid_t>(processId), SIGKILL) == 0;
}

bool OpenDocument(const std::string& target) {
  const char* configured = std::getenv("ZENTU_OPENER");
  // A variable that is set but empty counts as not set.
  const std::string opener = configured && *configured ? configured : "/usr/bin/xdg-open";
  return StartProgram(opener, {target}).has_value();
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  // The rules of CommandLineToArgvW: the program name ends at the closing quote or the
  // first blank, with no escapes; in later words 2n backslashes before a quote give n
  // and a quote that toggles quoting, 2n+1 give n and a literal quote, and "" inside
  // quotes is a literal quote.
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = commandLine.size();
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::string word;
  if (i < n && commandLine[i] == '"') {
    // Without a closing quote the rest of the text is the program name. Text right after the
    // closing quote starts the next word: "a"b gives a and b.
    const std::size_t close = commandLine.find('"', i + 1);
    word = commandLine.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    i = close == std::string::npos ? n : close + 1;
  } else {
    while (i < n && !blank(commandLine[i])) word.push_back(commandLine[i++]);
  }
  // The first word is added even when empty, so the result has at least one element; a text that
  // begins with a blank gives an empty program name.
  words.push_back(word);
  for (;;) {
    while (i < n && blank(commandLine[i])) ++i;
    if (i >= n) break;
    word.clear();
    bool quoted = false;
    // Blanks end a word only outside quotes. A word with an opened but never closed quote runs to
    // the end of the text.
    while (i < n && (quoted || !blank(commandLine[i]))) {
      if (commandLine[i] == '\\') {
        std::size_t backslashes = 0;
        while (i < n && commandLine[i] == '\\') ++backslashes, ++i;
        // Three backslashes and a quote give one backslash and a literal quote. With two, one
        // backslash is written and i stays on the quote, which the next round treats as a quoting
        // mark.
        if (i < n && commandLine[i] == '"') {
          word.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            word.push_back('"');
            ++i;
          }
        } else {
          // Backslashes that no quote follows are plain text, so C:\dir\file stays as it is.
          word.append(backslashes, '\\');
        }
      } else if (commandLine[i] == '"') {
        if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
          word.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word.push_back(commandLine[i++]);
      }
    }
    // A word that was just a pair of quotes is kept as an empty argument.
    words.push_back(word);
  }
  return words;
}

bool RunCommandLine(const std::string& commandLine) {
  std::vector<std::string> words = SplitCommandLine(commandLine);
  // No program name means nothing to start.
  if (words.empty() || words.front().empty()) return false;
  const std::string program = words.front();
  words.erase(words.begin());
  // The words were already split, so no shell sees them; true makes Spawn look the program up on
  // PATH.
  const auto pid = Spawn(program, words, true);
  if (!pid) return false;
  Track(*pid);
  return true;
}

bool OpenWithSystemBrowser(const std::string& url) { return OpenDocument(url); }

}  // namespace platform
