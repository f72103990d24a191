// Test-only, Windows: the releases and the proxy that scripts/with-test-servers.sh made
// and started.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "testing/signed_release_fixtures.h"

namespace testing_support {
namespace {

// Stands for a proxy process that is already running, so the object only learns its port and
// shares its rewrite folder, emptying that folder at both ends of its life.
class RemoteProxy : public RewritingProxy {
 public:
  RemoteProxy() {
    const std::string address = platform::GetEnv("ZENTU_TEST_REWRITE_PROXY").value_or("");
    m_folder = platform::GetEnv("ZENTU_TEST_REWRITE_FOLDER").value_or("");
    EXPECT_FALSE(address.empty() || m_folder.empty()) << "needs the proxy that scripts/with-test-servers.sh starts";
    m_port = address.empty() ? 0 : std::atoi(address.substr(address.rfind(':') + 1).c_str());
    Empty();  // what an earlier test left there is not this test's attack
  }
  ~RemoteProxy() override { Empty(); }
  int Port() const override { return m_port; }
  std::string RewriteFolder() const override { return m_folder; }

 private:
  void Empty() const {
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, which matters because the destructor runs this too.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::PathFromUtf8(m_folder), error))
      std::filesystem::remove_all(entry.path(), error);
  }

  std::string m_folder;
  int m_port = 0;
};

}  // namespace

std::string SignedReleaseFixtures() {
  const std::string folder = platform::GetEnv("ZENTU_TEST_SIGNED_RELEASES").value_or("");
  // EXPECT does not end the test, so the caller still gets the empty string.
  EXPECT_FALSE(folder.empty()) << "needs the signed releases that scripts/with-test-servers.sh makes";
  return folder;
}

std::unique_ptr<RewritingProxy> RewritingProxy::Create(const std::string&) { return std::make_unique<RemoteProxy>(); }

}  // namespace testing_support
