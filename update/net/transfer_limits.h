// The bounds of everything the updater fetches: a largest body per kind of file, and
// the transport's limits (connect time-out, low-speed limit, redirects) for every
// request. A fetch over a bound fails with an "[error]" line and records nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/http_client.h"

enum class FetchKind {
  VersionAnswer,    // version.dat?...
  FileList,         // allverx.dat
  PostSetupScript,  // postsetup.dat
  Archive,          // "<file>.dat", RUDU.exe.dat, the post-setup archives
};

// The largest body of a kind, in bytes.
std::uint64_t MaxBodyBytes(FetchKind kind);
// The kind of a file fetched from the server's base path, by its name.
FetchKind KindOfServerFile(const std::string& name);
// The transport's limits of every updater request.
const platform::HttpLimits& UpdaterHttpLimits();
