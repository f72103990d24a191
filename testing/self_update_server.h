// Test-only: the update server of a self-update test, as the updater processes of the
// test reach it. It offers a newer updater, the program `update` of this build in
// "RUDU.exe.dat" signed as asked, and the installed product's own version (nothing else
// to update). Linux: the in-process reference server, the release made by the release
// builder. Windows (under Wine): the native reference server that
// scripts/with-test-servers.sh starts, with cabinets signed by osslsigncode at build
// time. Test thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

enum class UpdaterSignature { kTrusted, kUnsigned, kUntrustedRoot };

class SelfUpdateServer {
 public:
  virtual ~SelfUpdateServer() = default;
  // Serves product productVersion and updater updaterVersion; false (with a test
  // failure) when the release could not be made.
  virtual bool Serve(const std::string& productVersion, const std::string& updaterVersion,
                     UpdaterSignature signature) = 0;
  // "host:port", for ZENTU_UPDATE_SERVER.
  virtual std::string Address() const = 0;
  // The request targets (path and query) in arrival order, once there are at least
  // this many (a server in another process records them a little behind; after a
  // minute what is there counts).
  virtual std::vector<std::string> RequestTargets(std::size_t atLeast) const = 0;
  // Lets the wizard of an updater that shows it and waits for the user end: Windows
  // presses Next (Finish) in the real dialog; the Linux console view closes by itself
  // once its script of presses is used up.
  virtual void EndWizardOf(std::uint32_t processId) const = 0;
};

// The server of this target; scratch is a folder of the test's own.
std::unique_ptr<SelfUpdateServer> MakeSelfUpdateServer(const std::string& scratch);

// The folder of the test PKI (trusted-root.pem, the signers' keys) beside the tests.
std::string TrustFixture(const std::string& name);

}  // namespace testing_support
