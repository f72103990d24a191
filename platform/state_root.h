// The root folder under which the Linux stand-ins keep all Windows-like machine
// state (registry hives, named-mutex locks, the Documents folder, the clipboard, ...),
// so that tests and the demo run isolated and in parallel.
//
// Named by the environment variable ZENTU_STATE_ROOT; by default a per-user folder
// ($XDG_STATE_HOME/zentu, else ~/.local/state/zentu; on Windows %LOCALAPPDATA%\zentu,
// where only tests and tools use it). Read afresh on every call, so a test that
// changes the variable is seen at once.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

inline constexpr const char* kStateRootVariable = "ZENTU_STATE_ROOT";

// The state root that an environment names, by the rules above, without creating it
// or a trailing separator. The lookup gives a variable's value, empty when unset.
// Used for this process and, on Linux, for another process from the environment it
// was started with (the processes of one state root are one machine's).
std::string StateRootOf(const std::function<std::optional<std::string>(const char*)>& lookup);

// The state root, without a trailing separator; created when missing.
std::string StateRoot();

// A folder below the state root (created when missing), e.g. StateSubfolder("registry").
std::string StateSubfolder(const std::string& name);

}  // namespace platform
