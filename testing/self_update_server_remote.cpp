// Test-only, Windows: the self-update's server is the native reference server that
// scripts/with-test-servers.sh starts:
//   ZENTU_TEST_SELFUPDATE_SERVER   its address
//   ZENTU_TEST_SELFUPDATE_RELEASE  its release folder, which the test fills
//   ZENTU_TEST_SELFUPDATE_LOG      the file it appends every request to
// The updater's cabinets (update.exe as "RUDU.exe", signed by osslsigncode or not) are
// made at build time into selfupdate-fixtures beside the tests.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "testing/self_update_server.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "testing/wizard_window.h"
#include "update/ui/dialog_view.h"
#include "update/util/update_strings.h"

namespace testing_support {
namespace {

constexpr auto kPatience = std::chrono::seconds(60);

std::string BesideTests(const std::string& relative) {
  const std::string program = ProgramBeside("update");
  return program.substr(0, program.find_last_of("/\\") + 1) + relative;
}

class RemoteSelfUpdateServer : public SelfUpdateServer {
 public:
  RemoteSelfUpdateServer()
      : m_address(platform::GetEnv("ZENTU_TEST_SELFUPDATE_SERVER").value_or("")),
        m_release(platform::GetEnv("ZENTU_TEST_SELFUPDATE_RELEASE").value_or("")),
        m_log(platform::GetEnv("ZENTU_TEST_SELFUPDATE_LOG").value_or("")),
        m_logStart(ReadTestFile(m_log).size()) {
    EXPECT_FALSE(m_address.empty() || m_release.empty() || m_log.empty())
        << "needs the self-update server that scripts/with-test-servers.sh starts";
  }

  bool Serve(const std::string& productVersion, const std::string& updaterVersion,
             UpdaterSignature signature) override {
    const char* cabinet = signature == UpdaterSignature::kTrusted     ? "trusted-signer.cab"
                          : signature == UpdaterSignature::kUnsigned ? "unsigned.cab"
                                                                     : "untrusted-signer.cab";
    const std::string archive = ReadTestFile(BesideTests("selfupdate-fixtures\\") + cabinet);
    EXPECT_FALSE(archive.empty()) << cabinet;
    WriteTestFile(m_release + "\\RUDU.exe.dat", archive);
    // The trusted release's signed manifest, for an installation that pins its signer.
    const std::string fixtures = BesideTests("selfupdate-fixtures\\");
    const bool listed = signature == UpdaterSignature::kTrusted && productVersion == "3.5.0.4" && updaterVersion == "1.0.0.2";
    for (const auto& [served, made] : {std::pair{"release.manifest", "trusted-signer.manifest"},
                                        std::pair{"release.manifest.p7s", "trusted-signer.manifest.p7s"}}) {
      const std::string path = m_release + "\\" + served;
      std::error_code ignored;
      if (listed) WriteTestFile(path, ReadTestFile(fixtures + made));
      else std::filesystem::remove(platform::PathFromUtf8(path), ignored);
    }
    WriteTestFile(m_release + "\\version.dat", "selfUpdate:" + updaterVersion + "\r\nim:" + productVersion +
                                                   "\r\nDisplayVersion:" + productVersion + "\r\n");
    return !archive.empty();
  }

  std::string Address() const override { return m_address; }

  std::vector<std::string> RequestTargets(std::size_t atLeast) const override {
    std::vector<std::string> targets;
    WizardWindow::WaitUntil(
        [&] {
          targets.clear();
          const std::string text = ReadTestFile(m_log).substr(m_logStart);
          for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            if (line.rfind("request: ", 0) == 0) targets.push_back(line.substr(9));
          }
          return targets.size() >= atLeast;
        },
        kPatience);
    return targets;
  }

  // The new updater in "uicheck" shows the real dialog: once it says the product is up
  // to date, Next (Finish) closes it.
  void EndWizardOf(std::uint32_t processId) const override {
    const auto wizard = WizardWindow::Find(processId, kPatience);
    if (!wizard) return;  // a run without window
    const std::string upToDate = LoadUpdateString(kStringUpToDate);
    const bool waiting = WizardWindow::WaitUntil(
        [&] { return !wizard->Exists() || (wizard->Text(kIdStatus) == upToDate && wizard->IsEnabled(kIdNext)); },
        kPatience);
    EXPECT_TRUE(waiting) << wizard->Text(kIdStatus);
    if (wizard->Exists()) wizard->Click(kIdNext);
  }

 private:
  const std::string m_address, m_release, m_log;
  const std::size_t m_logStart;
};

}  // namespace

std::unique_ptr<SelfUpdateServer> MakeSelfUpdateServer(const std::string&) {
  return std::make_unique<RemoteSelfUpdateServer>();
}

std::string TrustFixture(const std::string& name) { return BesideTests("trust-fixtures\\" + name); }

}  // namespace testing_support
