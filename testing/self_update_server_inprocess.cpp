// Test-only, Linux: the self-update's server in process, its release made by the
// release builder with the appended CMS signature.
#include <gtest/gtest.h>

#include "platform/filesystem.h"
#include "testing/self_update_server.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "tools/release_builder/release_builder.h"
#include "tools/update_server/reference_update_server.h"

namespace testing_support {
namespace {

// Serves a freshly built release from a server inside the test's own process. The constructor
// starts the server on the release folder's path; Serve then writes a one-file product and has the
// release builder fill that folder, signed or not. Requests are read straight from the server
// object, which the destructor stops.
constexpr char kSep = platform::kPathSeparator;

class InProcessSelfUpdateServer : public SelfUpdateServer {
 public:
  explicit InProcessSelfUpdateServer(const std::string& scratch)
      : m_scratch(scratch), m_release(scratch + kSep + "release"), m_server(m_release) {
    EXPECT_TRUE(m_server.Start());
  }
  ~InProcessSelfUpdateServer() override { m_server.Stop(); }

  bool Serve(const std::string& productVersion, const std::string& updaterVersion,
             UpdaterSignature signature) override {
    // A one-file product, the same on both sides: only the updater is new.
    const std::string product = m_scratch + kSep + "product";
    WriteTestFile(product + kSep + "readme.txt", "readme");
    WriteTestFile(product + kSep + "allverx.dat", "readme.txt:" + productVersion + ":1:6\r\n");
    zentu_tools::ReleaseSpec spec;
    spec.installedFolder = spec.newFolder = product;
    spec.installedVersion = spec.version = productVersion;
    spec.updaterProgram = ProgramBeside("update");
    spec.updaterVersion = updaterVersion;
    spec.releaseFolder = m_release;
    // Unsigned leaves both signing fields at their defaults; kTrusted takes trusted-signer.key and
    // trusted-signer.pem, kUntrustedRoot the untrusted-signer pair.
    if (signature != UpdaterSignature::kUnsigned) {
      const std::string who = signature == UpdaterSignature::kTrusted ? "trusted-signer" : "untrusted-signer";
      spec.signPatterns = {"RUDU.exe"};
      spec.identity = zentu_tools::SigningIdentity{TrustFixture(who + ".key"), TrustFixture(who + ".pem")};
    }
    zentu_tools::ReleaseReport report;
    std::string failure;
    const bool built = zentu_tools::BuildRelease(spec, report, failure);
    // EXPECT_TRUE lets the test run on, so the result is also returned for the caller to stop on.
    EXPECT_TRUE(built) << failure;
    return built;
  }

  std::string Address() const override { return m_server.Address(); }

  std::vector<std::string> RequestTargets(std::size_t) const override {
    std::vector<std::string> targets;
    for (const auto& request : m_server.Requests()) targets.push_back(request.target);
    return targets;
  }

  void EndWizardOf(std::uint32_t) const override {}

 private:
  const std::string m_scratch;
  // Must stay declared before m_server, which is constructed from it: members are initialised in
  // declaration order.
  const std::string m_release;
  zentu_tools::ReferenceUpdateServer m_server;
};

}  // namespace

std::unique_ptr<SelfUpdateServer> MakeSelfUpdateServer(const std::string& scratch) {
  return std::make_unique<InProcessSelfUpdateServer>(scratch);
}

std::string TrustFixture(const std::string& name) {
  const std::string program = ProgramBeside("update");
  // The cut keeps the separator: "/build/update" gives "/build/trust-fixtures/" plus the name.
  // Without a separator npos + 1 wraps to 0, which leaves a relative path.
  return program.substr(0, program.find_last_of("/\\") + 1) + "trust-fixtures" + kSep + name;
}

}  // namespace testing_support
