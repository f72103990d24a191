// Test-only: the reference update server as an updater test drives it. On Linux it
// runs in-process over a release folder of the test's own; under Wine it is the native
// process that scripts/with-test-servers.sh starts, named by ZENTU_TEST_ENGINE_SERVER,
// serving ZENTU_TEST_ENGINE_RELEASE and appending each request to
// ZENTU_TEST_ENGINE_LOG. That one serves the whole run: each handle empties the release
// folder and reports only the requests that came after it was made (the updater's
// tests take turns, see update/CMakeLists.txt).
//
// Used on the test's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class UpdateServerHandle {
 public:
  // A server with an empty release folder; null (and a test failure saying why) when
  // there is none. releaseFolder is where the in-process server keeps its release.
  static std::unique_ptr<UpdateServerHandle> Create(const std::string& releaseFolder);
  virtual ~UpdateServerHandle() = default;

  // "host:port", as the updater's server override takes it.
  virtual std::string Address() const = 0;
  // The folder served under "/im/update/", without a trailing separator.
  virtual std::string ReleaseFolder() const = 0;
  // The request targets (path and query as received) so far, in arrival order.
  virtual std::vector<std::string> RequestTargets() = 0;

  // Product 3.6.0.1 ("3.6 Beta"), made by the release builder against 3.5.0.4 and
  // served: bin\core.dll (70,000 bytes) and readme.txt changed, skin\blue\colors.ini
  // added in new folders, same.txt unchanged. The installed product in installFolder
  // becomes the release's old one ("3.5 core", "3.5 readme", its version list).
  // Returns the new product's folder, ending with a separator; scratchFolder may hold
  // it. Linux: built here; Windows: the one that scripts/with-test-servers.sh built
  // (ZENTU_TEST_FULL_OLD, _NEW, _RELEASE), copied in.
  virtual std::string PutFullRelease(const std::string& installFolder, const std::string& scratchFolder) = 0;

  // The targets of the status reports ("/im/update/stat?...").
  std::vector<std::string> StatusReports();
  // Whether a request's path ended with pathEnd ("\" and "/" alike).
  bool Requested(const std::string& pathEnd);
};

}  // namespace testing_support
