// One file from the update server into the update folder.
#pragma once

#include <cstdint>
#include <string>

#include "common/http_client_core.h"

// Fetches basePath + name (no separator inserted) and stores it under updateFolder
// (ending with a separator) with every "/" and "\" turned into the local separator,
// creating the folders it needs. 1 when the whole body was stored; the byte count
// goes to bytes when given. Names that would leave the update folder are refused.
int DownloadToUpdateFolder(CHttpClientCore& http, const std::string& basePath, const std::string& updateFolder,
                           const std::string& name, std::uint32_t* bytes);
