// Test-only, Linux: the releases made at build time beside the tests, the proxy
// in-process.
#include <gtest/gtest.h>

#include "platform/filesystem.h"
#include "testing/signed_release_fixtures.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "tools/update_server/forwarding_proxy.h"

namespace testing_support {
namespace {

class InProcessProxy : public RewritingProxy {
 public:
  explicit InProcessProxy(const std::string& scratch) : m_folder(scratch) {
    EXPECT_TRUE(m_proxy.Start());
    m_proxy.RewriteFrom(m_folder);
  }
  int Port() const override { return m_proxy.Port(); }
  std::string RewriteFolder() const override { return m_folder; }

 private:
  const std::string m_folder;
  zentu_tools::ForwardingProxy m_proxy;
};

}  // namespace

std::string SignedReleaseFixtures() {
  const std::string folder = platform::PathToUtf8(platform::PathFromUtf8(ProgramBeside("update")).parent_path() /
                                                  "signed-releases");
  EXPECT_FALSE(ReadTestFile(folder + "/pki/trusted-signer.sha256").empty()) << "no signed releases in " << folder;
  return folder;
}

std::unique_ptr<RewritingProxy> RewritingProxy::Create(const std::string& scratch) {
  return std::make_unique<InProcessProxy>(scratch);
}

}  // namespace testing_support
