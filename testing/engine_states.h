// Test-only: states of an updater engine that a test of a later stage needs, reached
// the way the program reaches them rather than written into the engine: a new run's
// engine, the signed-in user that the engine reads at start-up, and a download that an
// earlier run kept for installation, loaded by the engine itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/http_client_core.h"
#include "common/proxy_settings.h"
#include "platform/registry.h"
#include "testing/state_root_sandbox.h"
#include "update/engine/data_file.h"
#include "update/engine/update_engine.h"
#include "update/engine/update_notify.h"
#include "update/engine/update_services.h"
#include "update/engine/update_status_codec.h"
#include "update/engine/user_account.h"
#include "update/net/update_http_client.h"

namespace testing_support {

// A new engine on the same machine, as the next run of the program starts it: these
// services (notify: who hears its notices, may be null), its configuration loaded.
inline std::unique_ptr<CUpdateEngine> NewRunEngine(UpdateServices services, IUpdateNotify* notify = nullptr) {
  services.notify = notify;
  auto engine = std::make_unique<CUpdateEngine>(services);
  engine->m_config.Load();
  return engine;
}

// The product's record of its last signed-in user, scrambled as the product stores it;
// the engine takes it up with LoadUserId (Run does so at start-up).
inline void SignIn(const std::string& account) {
  std::vector<std::uint8_t> record(kAccountRecordBytes, 0);
  for (std::size_t k = 0; k < account.size() && kAccountOffset + k < record.size(); ++k)
    record[kAccountOffset + k] = static_cast<std::uint8_t>(account[k]) ^ static_cast<std::uint8_t>(k);
  platform::RegKey key;
  if (!key.Create(platform::RegRoot::CurrentUser, kProductUserKey)) return;
  key.SetDword("LastUser", 1);
  key.SetBinary("KvID1", record.data(), static_cast<std::uint32_t>(record.size()));
}

// Rows of an update list as a finished download leaves them (read and downloaded),
// with moreFlags added.
inline std::vector<CDataFile> DownloadedRows(std::initializer_list<const char*> names, std::uint32_t moreFlags = 0) {
  std::vector<CDataFile> rows;
  for (const char* name : names) {
    CDataFile row;
    row.SetName(name);
    row.m_flags = CDataFile::kFlagRead | CDataFile::kFlagDownloaded | moreFlags;
    rows.push_back(row);
  }
  return rows;
}

// An HTTP client whose server refuses every connection (a closed loopback port): a run
// that cannot ask the server.
inline std::unique_ptr<CHttpClientCore> UnreachableServer() {
  return std::make_unique<CHttpClientCore>(CUpdateHttpClient::Profile(
      [] {
        HttpClientSettings settings;
        settings.serverHost = "127.0.0.1:1";
        return settings;
      },
      [] { return std::string("90542"); }, [](const std::string&) {}));
}

// `status` kept as an earlier run's download that waits for installation, in the data
// folder of the engine's configuration, and loaded by the engine (LoadStatus: it asks
// the server first and leaves the status alone when the server offers nothing newer).
// LoadStatus's answer.
inline int LoadKeptDownload(CUpdateEngine& engine, const UpdateStatusData& status) {
  WriteTestFile(engine.StatusFilePath(), CUpdateStatusCodec::Encode(status));
  return engine.LoadStatus();
}

}  // namespace testing_support
