// The root folder under which the Linux stand-ins keep all Windows-like machine
// state (registry hives, named-mutex locks, the Documents folder, the clipboard, ...),
// so that tests and the demo run isolated and in parallel.
//
// Named by the environment variable ZENTU_STATE_ROOT; by default a per-user folder
// ($XDG_STATE_HOME/zentu, else ~/.local/state/zentu; on Windows %LOCALAPPDATA%\zentu,
// where only tests and tools use it). Read afresh on every call, so a test that
// changes the variable is seen at once.
#pragma once

#include <string>

namespace platform {

inline constexpr const char* kStateRootVariable = "ZENTU_STATE_ROOT";

// The state root, without a trailing separator; created when missing.
std::string StateRoot();

// A folder below the state root (created when missing), e.g. StateSubfolder("registry").
std::string StateSubfolder(const std::string& name);

}  // namespace platform
