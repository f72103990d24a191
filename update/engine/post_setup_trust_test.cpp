// The system's trust check deciding what the post-setup stage starts (Linux: the
// appended CMS signature, signed here; Windows has its own Authenticode tests).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "testing/trusted_root_for_test.h"
#include "tools/release_builder/code_signing.h"
#include "update/engine/post_setup_test_fixture.h"

namespace {

using namespace post_setup_testing;

// The system's own check: a program signed under a root the machine trusts runs; one
// signed under another root does not, and stops the script.
TEST_F(PostSetupTest, TheSystemsTrustCheckDecidesWhatRuns) {
  m_trust.CheckWith({});
  const auto fixture = [](const std::string& name) {
    return platform::PathToUtf8(std::filesystem::path(platform::PathFromUtf8(platform::CurrentProgramPath())).parent_path() /
                                "trust-fixtures" / name);
  };
  testing_support::TrustedRootForTest root(fixture("trusted-root.pem"));
  ASSERT_TRUE(root.Installed());
  const std::string good = InstallCopy(Client(), "good.exe", false);
  const std::string other = InstallCopy(Client(), "other.exe", false);
  InstallCopy(Client(), "unsigned.exe", false);
  std::string error;
  ASSERT_TRUE(zentu_tools::AppendCmsSignature(good, {fixture("trusted-signer.key"), fixture("trusted-signer.pem")}, error))
      << error;
  ASSERT_TRUE(
      zentu_tools::AppendCmsSignature(other, {fixture("untrusted-signer.key"), fixture("untrusted-signer.pem")}, error))
      << error;
  ASSERT_EQ(Run("3.6.0.1:execwait:${INSTDIR}good.exe:signed\n"
                "3.6.0.1:execwait:${INSTDIR}unsigned.exe:unsigned\n"),
            0);
  EXPECT_EQ(m_engine->m_resultCode, kResultExecWaitFailed);
  ASSERT_EQ(Run("3.6.0.1:execwait:${INSTDIR}other.exe:other\n"), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultExecWaitFailed);
  EXPECT_EQ(ReadTestFile(m_record), "signed\n--\n") << RunLog();
  EXPECT_TRUE(RunLogHas("[info]success execwait:" + good + " signed"));
  EXPECT_TRUE(RunLogHas("[error]failed execwait:" + other + " other"));
}

}  // namespace
