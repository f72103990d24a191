// A whole update (check, download, installation, reports) from the release builder's
// folder as nginx serves it, directly and through squid demanding basic credentials:
// the web servers users really put in front of the updater, started on loopback by
// scripts/with-test-servers.sh (ZENTU_TEST_NGINX_*, ZENTU_TEST_SQUID_*).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/registry.h"
#include "testing/engine_states.h"
#include "testing/folder_tree.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"
#include "update/util/install_settings.h"

namespace {

std::string Env(const char* name) { return platform::GetEnv(name).value_or(""); }

// The scripts name files as the Windows tests open them ("Z:\tmp\..."); natively
// that is the Linux path.
std::string FileEnv(const char* name) {
  std::string path = Env(name);
  if (platform::kPathSeparator == '/' && path.rfind("Z:", 0) == 0) {
    path.erase(0, 2);
    for (char& c : path)
      if (c == '\\') c = '/';
  }
  return path;
}

class RealServersTest : public testing_support::SandboxTest {
 protected:
  RealServersTest() {
    m_installFolder = testing_support::InstallProduct(
        {m_sandbox.Folder("Product") + platform::kPathSeparator, "3.5.0.4", "1.0.0.1"});
    for (const char* name : {"ZENTU_TEST_NGINX_SERVER", "ZENTU_TEST_NGINX_LOG", "ZENTU_TEST_NGINX_STAT_LOG",
                             "ZENTU_TEST_SQUID_PROXY", "ZENTU_TEST_SQUID_LOG", "ZENTU_TEST_FULL_OLD",
                             "ZENTU_TEST_FULL_NEW"})
      if (Env(name).empty()) ADD_FAILURE() << name << " is not set: run the tests through scripts/with-test-servers.sh";
    // The installed product is the release's old one (file by file: mingw-w64's
    // std::filesystem refuses to copy over an existing file).
    const auto from = platform::PathFromUtf8(FileEnv("ZENTU_TEST_FULL_OLD"));
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(from, error)) {
      const auto target = platform::PathFromUtf8(m_installFolder) / entry.path().lexically_relative(from);
      if (entry.is_directory()) {
        std::filesystem::create_directories(target, error);
      } else {
        EXPECT_TRUE(platform::CopyFileReplacing(platform::PathToUtf8(entry.path()), platform::PathToUtf8(target)));
      }
    }
    platform::SetEnv(kServerOverrideVariable, Env("ZENTU_TEST_NGINX_SERVER"));
    m_logFolder = m_sandbox.Folder("log") + platform::kPathSeparator;
    m_log = std::make_unique<CUpdateLog>(
        CUpdateLog::Sources{[this] { return m_logFolder; }, [] { return platform::NowSeconds(); }});
    UpdateServices services;
    services.log = m_log.get();
    m_engine = std::make_unique<CUpdateEngine>(services);  // after the server override: it reads it
    // Every run of the machine's tests asks the same servers: this run's own text tells
    // its requests apart in their logs.
    m_engine->m_cacheBustingText = std::to_string(platform::TickCountMs());
  }
  ~RealServersTest() override {
    m_engine.reset();
    platform::UnsetEnv(kServerOverrideVariable);
  }

  // Check, download and install as the wizard's requests run them.
  void UpdateWholly() {
    m_engine->m_config.Load();
    testing_support::SignIn("12345");
    m_engine->LoadUserId();
    ASSERT_EQ(m_engine->CheckVersionOnce(), 1) << RunLog();
    EXPECT_EQ(m_engine->HasNewClientVersion(), 1) << m_engine->m_serverVersion << " " << m_engine->m_config.m_installedVersion << RunLog();
    m_engine->OnDownloadRequest();
    ASSERT_EQ(m_engine->m_state, kNoticeReadyToInstall) << RunLog();
    m_engine->OnInstallRequest();
    EXPECT_EQ(m_engine->m_state, kNoticeInstalled) << RunLog();

    const auto installed = testing_support::ReadFolderTree(m_installFolder);
    const auto product = testing_support::ReadFolderTree(FileEnv("ZENTU_TEST_FULL_NEW"));
    for (const auto& [name, content] : product) {
      const auto found = installed.find(name);
      ASSERT_NE(found, installed.end()) << name;
      if (name != "allverx.dat") {
        EXPECT_EQ(found->second, content) << name;
      }
    }
    std::string version;
    ReadInstallSetting("im", &version);
    EXPECT_EQ(version, "3.6.0.1");
  }

  // The lines of a server's log that carry this run's cache-busting text.
  std::vector<std::string> OwnLines(const std::string& logPath) const {
    std::vector<std::string> lines;
    const std::string log = testing_support::ReadTestFile(logPath);
    for (std::size_t start = 0, end; start < log.size(); start = end + 1) {
      end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(start, end - start);
      if (line.find("dummy=" + m_engine->m_cacheBustingText) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  // A web server writes a request's log line after its answer has gone out, so the
  // updater can be done before the last line is there: wait a while for them.
  std::vector<std::string> OwnLinesOnceThere(const std::string& logPath, std::size_t count) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> lines = OwnLines(logPath);
    while (lines.size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lines = OwnLines(logPath);
    }
    return lines;
  }
  static bool AnyHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::string RunLog() const { return testing_support::ReadTestFile(m_log->RunLogPath()); }

  std::string m_installFolder;
  std::string m_logFolder;
  std::unique_ptr<CUpdateLog> m_log;
  std::unique_ptr<CUpdateEngine> m_engine;
};

TEST_F(RealServersTest, AWholeUpdateFromNginx) {
  UpdateWholly();
  // The status path is a location of its own, with its own log; the setup report is
  // the last request of all.
  const auto reports = OwnLinesOnceThere(FileEnv("ZENTU_TEST_NGINX_STAT_LOG"), 2);
  const auto requests = OwnLines(FileEnv("ZENTU_TEST_NGINX_LOG"));
  EXPECT_TRUE(AnyHas(requests, "GET /im/update/version.dat?t=m&v=3.5.0.4&"));
  EXPECT_TRUE(AnyHas(requests, "GET /im/update/allverx.dat?dummy="));
  EXPECT_TRUE(AnyHas(requests, "core.dll.dat?dummy="));
  EXPECT_TRUE(AnyHas(requests, "GET /im/update/postsetup.dat?dummy="));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("stat?t=m&c=im&s=download&sc=0&"), std::string::npos);
  EXPECT_NE(reports[1].find("stat?t=m&c=im&s=setup&sc=0&"), std::string::npos);
}

TEST_F(RealServersTest, AWholeUpdateThroughSquidWithCredentials) {
  std::string host = Env("ZENTU_TEST_SQUID_PROXY");
  const auto colon = host.find(':');
  platform::RegKey key;
  ASSERT_TRUE(key.Create(platform::RegRoot::CurrentUser, kProductUserKey));
  key.SetDword("ProxyType", 3);
  key.SetString("ProxyIP", host.substr(0, colon));
  key.SetDword("ProxyPort", static_cast<std::uint32_t>(std::stoul(host.substr(colon + 1))));
  key.SetString("ProxyUsername", "zentuproxy");
  key.SetString("ProxyPassword", "proxy secret");
  UpdateWholly();
  EXPECT_NE(RunLog().find("[info]http proxy require authorization."), std::string::npos);
  const auto passed = OwnLines(FileEnv("ZENTU_TEST_SQUID_LOG"));
  EXPECT_TRUE(AnyHas(passed, "TCP_DENIED/407 "));
  EXPECT_TRUE(AnyHas(passed, "/im/update/version.dat?t=m&v=3.5.0.4&"));
  EXPECT_TRUE(AnyHas(passed, "/im/update/stat?t=m&c=im&s=setup&sc=0&"));
  for (const std::string& line : passed)
    if (line.find("TCP_DENIED") == std::string::npos) {
      EXPECT_NE(line.find(" zentuproxy "), std::string::npos) << line;
    }
}

}  // namespace
