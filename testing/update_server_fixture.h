// Test-only: an updater on a sandboxed machine talking to an in-process reference
// update server: the engine of EngineTest, and a release folder served under
// "/im/update/". The programs a test starts reach the same server (the server
// override ZENTU_UPDATE_SERVER is set for the test's duration).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "testing/engine_test.h"
#include "testing/installed_product.h"
#include "tools/release_builder/release_builder.h"
#include "tools/update_server/reference_update_server.h"

namespace testing_support {

class UpdateServerTest : public EngineTest {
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

  std::string m_releaseFolder;
  zentu_tools::ReferenceUpdateServer m_server;
};

}  // namespace testing_support
