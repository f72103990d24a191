// The HTTP client against real server processes on loopback, reached by address: the
// same cases on both targets (on Windows through WinINet under Wine). The servers are
// started by scripts/with-test-servers.sh, which names them in the environment:
//   ZENTU_TEST_HTTP_SERVER          serves a.txt ("hello"); notmodified.txt answers 304
//   ZENTU_TEST_HTTP_DENYING_SERVER  answers 401 until credentials come that never do
//   ZENTU_TEST_HTTP_PROXY           forwards, answering 407 until proxyuser/proxy secret
// Without them the tests are skipped on Linux (the in-process tests cover that build) and
// fail on Windows, where these are the only tests of the HTTP client.
#include <gtest/gtest.h>

#include "common/http_client_core.h"
#include "platform/environment.h"
#include "platform/filesystem.h"

namespace {

class HttpClientExternalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server = platform::GetEnv("ZENTU_TEST_HTTP_SERVER").value_or("");
    m_denying = platform::GetEnv("ZENTU_TEST_HTTP_DENYING_SERVER").value_or("");
    m_proxy = platform::GetEnv("ZENTU_TEST_HTTP_PROXY").value_or("");
    if (m_server.empty() || m_denying.empty() || m_proxy.empty()) {
      if (platform::kPathSeparator == '\\') FAIL() << "needs the servers that scripts/with-test-servers.sh starts";
      GTEST_SKIP() << "needs the servers that scripts/with-test-servers.sh starts";
    }
  }

  HttpClientProfile Profile(const std::string& host, bool quorbit = false) {
    HttpClientProfile profile;
    profile.userAgent = quorbit ? "zentu-QOB-proxy" : "zentu-update-proxy";
    profile.appendCacheBusting = !quorbit;
    profile.notFoundIsSuccess = quorbit;
    m_settings.serverHost = host;
    profile.settings = [this] { return m_settings; };
    profile.cacheBustingText = [] { return std::string("90542"); };
    profile.log = [this](const std::string& line) { m_log.push_back(line); };
    return profile;
  }

  static std::string Body(platform::HttpRequest& file) {
    std::string body;
    char buffer[3];
    for (long n; (n = file.Read(buffer, sizeof buffer)) > 0;) body.append(buffer, static_cast<std::size_t>(n));
    return body;
  }

  std::string Joined() const {
    std::string text;
    for (const std::string& line : m_log) text += line + "\n";
    return text;
  }

  std::string m_server, m_denying, m_proxy;
  HttpClientSettings m_settings;
  std::vector<std::string> m_log;
};

TEST_F(HttpClientExternalTest, GetNotFoundAndNotModified) {
  CHttpClientCore client(Profile(m_server));
  ASSERT_EQ(client.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  ASSERT_EQ(client.Get(file, "/im/update/a.txt"), 1);
  EXPECT_EQ(Body(*file), "hello");
  EXPECT_EQ(client.Get(file, "/im/update/missing.dat"), 0);
  EXPECT_EQ(m_log.back(), "[info]HTTP Response Status Code:404, OBJ:/im/update/missing.dat");
  EXPECT_EQ(client.Get(file, "/im/update/notmodified.txt"), 1);
  EXPECT_EQ(m_log.back(), "[info]HTTP Response Status Code:HTTP_STATUS_NOT_MODIFIED");

  CHttpClientCore statistics(Profile(m_server, true));
  ASSERT_EQ(statistics.Connect(nullptr), 1);
  EXPECT_EQ(statistics.Get(file, "/im/update/missing.dat"), 1);
}

TEST_F(HttpClientExternalTest, AServerThatKeepsAnswering401EndsWithAFailure) {
  CHttpClientCore client(Profile(m_denying));
  ASSERT_EQ(client.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  EXPECT_EQ(client.Get(file, "/im/update/a.txt"), 0);
  EXPECT_EQ(m_log[1], "[info]HTTP_STATUS_DENIED");
  EXPECT_EQ(m_log.back(), "[info]HTTP Response Status Code:401, OBJ:/im/update/a.txt");
}

TEST_F(HttpClientExternalTest, AProxyAnswering407GetsTheConfiguredCredentials) {
  const auto colon = m_proxy.rfind(':');
  m_settings.proxy.type = 3;
  m_settings.proxy.address = m_proxy.substr(0, colon);
  m_settings.proxy.port = static_cast<std::uint16_t>(std::stoi(m_proxy.substr(colon + 1)));
  m_settings.proxy.userName = "proxyuser";
  m_settings.proxy.password = "proxy secret";
  // The server by another name than in the direct tests: Wine's WinINet pools
  // connections by host and port alone and would reuse a direct one here.
  CHttpClientCore client(Profile("localhost" + m_server.substr(m_server.rfind(':'))));
  ASSERT_EQ(client.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  ASSERT_EQ(client.Get(file, "/im/update/a.txt"), 1) << Joined();
  EXPECT_EQ(Body(*file), "hello");
  EXPECT_EQ(m_log[1], "[info]http proxy require authorization.");
  for (const std::string& line : m_log) EXPECT_EQ(line.find("proxy secret"), std::string::npos);
}

}  // namespace
