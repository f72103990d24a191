// The shell's known folders that the system uses.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The current user's Documents folder, without a trailing separator; empty when the
// user has none. Never creates it (on Linux the stand-in's default folder is part of
// the state root and exists as soon as the state root does).
std::optional<std::string> DocumentsFolder();

// The current user's application data folder (Windows: the roaming AppData; Linux:
// home/.local/share under the state root, created with it), without a trailing
// separator; empty when the user has none.
std::optional<std::string> ApplicationDataFolder();

}  // namespace platform
