// One file from the update server into the update folder.
#pragma once

#include <cstdint>
#include <string>

#include "common/http_client_core.h"
#include "update/net/update_log.h"

// Fetches basePath + name (no separator inserted) and stores it under updateFolder
// (ending with a separator) with every "/" and "\" turned into the local separator,
// creating the folders it needs. 1 when the whole body was stored; the byte count
// goes to bytes when given. Names that would leave the update folder are refused.
// Failures are logged to log.
int DownloadToUpdateFolder(CHttpClientCore& http, CUpdateLog& log, const std::string& basePath,
                           const std::string& updateFolder, const std::string& name, std::uint32_t* bytes);
