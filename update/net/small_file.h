// One small file from the update server into memory, refused as soon as it grows past
// its limit (the release manifest and its signature: read before anything is stored).
#pragma once

#include <cstddef>
#include <string>

#include "common/http_client_core.h"

// Fetches basePath + name into body. 1 when the whole body arrived within limit bytes;
// 0 otherwise, with the reason for the log ("not fetched", "larger than ...", ...).
int FetchSmallFile(CHttpClientCore& http, const std::string& basePath, const std::string& name, std::size_t limit,
                   std::string& body, std::string& reason);
