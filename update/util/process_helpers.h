// Running programs, registering COM server libraries and deleting registry keys for
// the installation stages. Each returns 1 for success and 0 for failure; none shows or
// logs anything: the callers log and decide. All run on the calling thread, blocking it
// as long as a started program runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/registry.h"

// Starts the program or document hidden and waits for it without a time limit. 1 when
// it was started (its exit code is not examined), 0 when the path is empty or it could
// not be started. Linux: the program itself, no shell, the parameters split at blanks.
int RunAndWait(const std::string& file, const std::string& parameters);

// RunAndWait, then deletes the started file. 1 only when both succeeded; a file that
// could not be started is not deleted. The deletion is the plain file deletion unless
// the caller supplies its own (the installation sets files aside through its journal).
int RunAndDelete(const std::string& file, const std::string& parameters,
                 const std::function<bool(const std::string&)>& deleteFile = {});

// Loads the library and calls its "DllRegisterServer" / "DllUnregisterServer" (result
// ignored), then unloads it. 1 when the export was found and called; 0 for a missing
// file, a library that does not load, or a missing export (the library is unloaded).
int RegisterServer(const std::string& library);
int UnregisterServer(const std::string& library);

// Deletes the key when it has no subkeys (as RegDeleteKeyW does). 1 on success.
int DeleteRegistryKey(platform::RegRoot root, std::string_view subkey);
