// The transport's bounds and a continued transfer on both targets (libcurl, WinINet),
// against a server process that misbehaves on purpose (scripts/with-test-servers.sh:
// ZENTU_TEST_BOUNDS_*): a body cut once, a 2-bytes-per-second trickle, a stall, a
// redirect to itself, a body announced longer than its kind's bound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"
#include "update/net/download.h"
#include "update/net/update_http_client.h"
#include "update/net/update_log.h"

namespace {

std::string FileEnv(const char* name) {
  std::string path = platform::GetEnv(name).value_or("");
  if (platform::kPathSeparator == '/' && path.rfind("Z:", 0) == 0) {
    path.erase(0, 2);
    for (char& c : path)
      if (c == '\\') c = '/';
  }
  return path;
}

class TransferBoundsTest : public testing_support::SandboxTest {
 protected:
  TransferBoundsTest()
      : m_server(platform::GetEnv("ZENTU_TEST_BOUNDS_SERVER").value_or("")),
        m_http(CUpdateHttpClient::Profile([this] {
          HttpClientSettings settings;
          settings.serverHost = m_server;
          return settings;
        }, [] { return std::string("77"); }, [this](const std::string& line) { m_log.Write("%s", line.c_str()); })) {
    if (m_server.empty()) ADD_FAILURE() << "no bounds server: run the tests through scripts/with-test-servers.sh";
    m_options.limits.lowSpeedTime = std::chrono::milliseconds(2000);
    m_options.sleep = [](std::chrono::milliseconds) {};
  }

  int Fetch(const std::string& name, FetchKind kind = FetchKind::Archive) {
    m_options.kind = kind;
    std::uint32_t bytes = 0;
    return DownloadToUpdateFolder(m_http, m_log, "/im/update/", m_folder, name, &bytes, m_options);
  }
  std::string RunLog() const { return testing_support::ReadTestFile(m_log.RunLogPath()); }

  std::string m_server;
  std::string m_folder = m_sandbox.Folder("update") + platform::kPathSeparator;
  std::string m_logFolder = m_sandbox.Folder("log") + platform::kPathSeparator;
  CUpdateLog m_log{CUpdateLog::Sources{[this] { return m_logFolder; }, [] { return platform::NowSeconds(); }}};
  CHttpClientCore m_http;
  DownloadOptions m_options;
};

TEST_F(TransferBoundsTest, ACutBodyGoesOnWithARangeAtTheKeptBytes) {
  ASSERT_EQ(Fetch("resume.dat"), 1) << RunLog();
  EXPECT_EQ(testing_support::ReadTestFile(m_folder + "resume.dat"),
            testing_support::ReadTestFile(FileEnv("ZENTU_TEST_BOUNDS_RELEASE") + platform::kPathSeparator + "resume.dat"));
  EXPECT_NE(RunLog().find("[info]retry 1 of 3 for resume.dat in "), std::string::npos);
  // The server writes its log a little after the requests.
  const std::string line = "resume.dat?dummy=77 range: bytes=123457-";
  bool logged = false;
  for (int i = 0; i < 100 && !logged; ++i) {
    logged = testing_support::ReadTestFile(FileEnv("ZENTU_TEST_BOUNDS_LOG")).find(line) != std::string::npos;
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(logged) << line;
}

TEST_F(TransferBoundsTest, EachBoundEndsItsFetchWithItsLine) {
  const struct {
    const char* name;
    FetchKind kind;
    const char* line;
  } cases[] = {
      {"trickle.dat", FetchKind::Archive, "[error]trickle.dat: fewer than 1024 bytes per second for 2 s, the transfer is ended"},
      {"stall.dat", FetchKind::Archive, "[error]stall.dat: fewer than 1024 bytes per second for 2 s, the transfer is ended"},
      {"loop.dat", FetchKind::Archive, "[error]loop.dat: more than 5 redirects, the request is ended"},
      // Announced longer than its kind may be: refused before a byte of the body is read.
      {"large.dat", FetchKind::PostSetupScript, "[error]large.dat is larger than the limit of 4194304 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(c.name, c.kind), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << RunLog();
    EXPECT_NE(RunLog().find(c.line), std::string::npos) << RunLog();
    EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(m_folder + c.name)));
  }
}

}  // namespace
