// Test-only: an updater on a sandboxed machine talking to an in-process reference
// update server. Each test gets an installed product, a release folder served under
// "/im/update/", an engine with its own HTTP client, and its own run log.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/http_client_core.h"
#include "platform/network_adapters.h"
#include "testing/faulting_file_operations.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "tools/release_builder/release_builder.h"
#include "tools/update_server/reference_update_server.h"
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"

namespace testing_support {

// A machine without network adapters: the machine identity is empty.
class NoAdapters : public platform::INetworkAdapters {
 public:
  std::optional<std::vector<platform::NetworkAdapter>> List() override { return std::nullopt; }
  std::optional<std::vector<std::uint8_t>> NetbiosAddress(bool) override { return std::nullopt; }
};

class UpdateServerTest : public SandboxTest {
 protected:
  UpdateServerTest();
  ~UpdateServerTest() override;

  // A file of the release that the server serves.
  void PutRelease(const std::string& relativePath, const std::string& content);
  // Product 3.6.0.1 ("3.6 Beta", token "t1") on the server, against 3.5.0.4 installed,
  // with bin\core.dll, bin\ui.dll and readme.txt changed; their archives hold
  // kNewCore, "ui" and "r".
  void PutNewerRelease();
  static inline const std::string kNewCore = std::string(5000, 'c');
  // A release made by the release builder into the served folder. The new product is
  // the installed one (m_installFolder, its list included) with these files replaced
  // or added (names relative, "\" separated). Fields of the description left empty get the
  // installed product 3.5.0.4, the new version 3.6.0.1 and the served folder. Fails the
  // test when the builder refuses; the builder's report.
  zentu_tools::ReleaseReport PutBuiltRelease(const std::map<std::string, std::string>& files,
                                             zentu_tools::ReleaseSpec spec = {});
  // Product 3.6.0.1 made by the release builder against the installed 3.5.0.4: one
  // library and the readme changed, a skin added in new folders, one file unchanged.
  // Returns the new product's folder.
  std::string PutFullRelease();
  // The installation folder's files without the install settings that the updater keeps
  // there (ImConfig/regedit.ini).
  std::map<std::string, std::string> InstalledWithoutSettings() const;
  // What it should hold after installing PutFullRelease's product: the new product's
  // files and the server's version list.
  std::map<std::string, std::string> ExpectedInstallation(const std::string& newProduct) const;

  // The run log so far, CR LF as stored.
  std::string RunLog() const;
  bool RunLogHas(const std::string& line) const;
  // The status log so far, as stored.
  std::string StatusLog() const;

  std::string m_installFolder;  // ends with a separator
  std::string m_releaseFolder;
  zentu_tools::ReferenceUpdateServer m_server;
  // The engine's file operations: a test makes them fail with ScopedFileFault.
  CFaultingFileOperations m_files;
  std::unique_ptr<CUpdateEngine> m_engine;
  std::unique_ptr<CHttpClientCore> m_http;

 private:
  std::string m_logFolder;
  std::unique_ptr<CUpdateLog> m_log;
  std::unique_ptr<CUpdateLog::ScopedOverride> m_logOverride;
};

}  // namespace testing_support
