// One file from the update server into the update folder, within the bounds of its
// kind (transfer_limits.h), retried by the retry policy, and for archives continued
// where an earlier attempt or process stopped (resume_record.h): a range request
// guarded by the validator the server gave, checked against the announced length.
// A server that answers a range with the whole file gets the whole file written anew.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/http_client_core.h"
#include "update/net/retry_policy.h"
#include "update/net/transfer_limits.h"
#include "update/net/update_log.h"

struct DownloadOptions {
  FetchKind kind = FetchKind::Archive;
  // Continue an archive from what is on disk (only archives are ever continued).
  bool resume = true;
  CRetryPolicy retry;
  platform::HttpLimits limits = UpdaterHttpLimits();
  // The bytes of the file on disk so far, and the whole file's length (0 while unknown),
  // after every piece that arrived.
  std::function<void(std::uint64_t received, std::uint64_t total)> progress;
  // Waits between attempts (the engine's clock); null: the calling thread sleeps.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Uniform in [0, 1) for the jitter; null: the standard library's engine.
  std::function<double()> random;
};

struct DownloadResult {
  std::string localPath;
  std::uint64_t bytes = 0;  // the whole file's
  bool resumed = false;     // some of it came from an earlier attempt or run
};

// Fetches basePath + name (no separator inserted) and stores it under updateFolder
// (ending with a separator) with every "/" and "\" turned into the local separator,
// creating the folders it needs. 1 when the whole body was stored; the byte count
// goes to bytes when given. Names that would leave the update folder are refused.
// Failures and retries are logged to log.
int DownloadToUpdateFolder(CHttpClientCore& http, CUpdateLog& log, const std::string& basePath,
                           const std::string& updateFolder, const std::string& name, std::uint32_t* bytes,
                           const DownloadOptions& options = {}, DownloadResult* result = nullptr);

// A small body (the version answer) into memory, within its kind's bound and with the
// same retries. 1 with the whole body; 0 after the "[error]" lines, body then empty.
int FetchToMemory(CHttpClientCore& http, CUpdateLog& log, const std::string& objectPath,
                  const std::string& shownName, const DownloadOptions& options, std::string& body);

// The local file of a name under the update folder.
std::string LocalPathInUpdateFolder(const std::string& updateFolder, const std::string& name);
// Forgets what an earlier download of this local file left (partial data, record).
void ForgetPartialDownload(const std::string& localPath);
