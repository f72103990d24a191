// Requests on the wire, as a server that records the raw request line sees them: the
// same target bytes on both targets (on Windows WinINet itself puts them there), and
// the time-outs and the caller's abandon against a server that never answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/filesystem.h"
#include "platform/http_client.h"
#include "platform/text.h"
#include "testing/statistics_server_handle.h"

namespace {

class HttpClientWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server = testing_support::StatisticsServerHandle::Create();
    ASSERT_NE(m_server, nullptr);
  }
  void TearDown() override {
    platform::text::SetAnsiCodePage(0);
    if (m_server) m_server->NeverAnswer(false);
  }

  // A request on a session of its own; null when it cannot be opened.
  std::unique_ptr<platform::HttpRequest> Open(const std::string& objectPath, bool post = false,
                                              platform::HttpSessionOptions options = {}) {
    options.userAgent = "zentu-test";
    m_session = platform::HttpSession::Create(options);
    std::string host = m_server->Address();
    const auto colon = host.rfind(':');
    const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(colon + 1)));
    host.resize(colon);
    m_connection = m_session ? platform::HttpConnection::Open(*m_session, host, port) : nullptr;
    if (!m_connection) return nullptr;
    return post ? platform::HttpRequest::OpenPost(*m_connection, objectPath)
                : platform::HttpRequest::OpenGet(*m_connection, objectPath);
  }

  // What the server received for one request with this object path.
  std::string Received(const std::string& objectPath, bool post = false) {
    auto request = Open(objectPath, post);
    if (!request) return "<not opened>";
    const bool answered = post ? request->SendWithBody(2, [](void* buffer, std::size_t) {
      std::memcpy(buffer, "ab", 2);
      return 2L;
    })
                               : request->Send();
    if (!answered || request->StatusCode() != 200) return "<no answer>";
    const auto requests = m_server->Requests();
    return requests.empty() ? "<nothing>" : requests.back();
  }

  std::unique_ptr<testing_support::StatisticsServerHandle> m_server;
  std::unique_ptr<platform::HttpSession> m_session;
  std::unique_ptr<platform::HttpConnection> m_connection;
};

TEST_F(HttpClientWireTest, SentAsGivenWithBlanksAndControlsEscaped) {
  struct Case {
    const char* objectPath;
    const char* onTheWire;
  };
  const Case cases[] = {
      {"/stat?ID=a#b&type=1&action=FORGED", "/stat?ID=a#b&type=1&action=FORGED"},
      {"/stat?ID=a b", "/stat?ID=a%20b"},
      {"/sp ace/p#ath?ID=q", "/sp%20ace/p#ath?ID=q"},
      // WinINet would send CR LF raw and split the request: escaped on both targets.
      {"/stat?ID=a\r\nX-Forged: 1\r\n&x=\t\x01\x7F", "/stat?ID=a%0D%0AX-Forged:%201%0D%0A&x=%09%01%7F"},
      {"/stat?ID=%41%zz%&x=a+b=c;d,e@f$g!h'i(j)k*l~m", "/stat?ID=%41%zz%&x=a+b=c;d,e@f$g!h'i(j)k*l~m"},
      {"stat?ID=relative", "/stat?ID=relative"},
      {"", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Received(c.objectPath), c.onTheWire) << c.objectPath;
  }
  EXPECT_EQ(Received("/upload/a b#c.php", true), "/upload/a%20b#c.php") << "an upload's target too";
}

TEST_F(HttpClientWireTest, NonAsciiGoesInTheAnsiCodePage) {
  struct Case {
    std::uint32_t codePage;
    const char* onTheWire;
  };
  // "é张": code page 1252 has no 张, which becomes "?" as the OS converter makes it.
  const Case cases[] = {{platform::text::kCodePage1252, "/stat?ID=\xE9?"}, {platform::text::kCodePageGbk, "/stat?ID=\xA8\xA6\xD5\xC5"}};
  std::size_t tried = 0;
  for (const Case& c : cases) {
    // WinINet converts with the system's code page, which a test cannot change; the
    // Linux backend follows the text module's.
    if (platform::kPathSeparator == '\\') {
      if (platform::text::SystemAnsiCodePage() != c.codePage) continue;
    } else {
      platform::text::SetAnsiCodePage(c.codePage);
    }
    ++tried;
    EXPECT_EQ(Received("/stat?ID=\xC3\xA9\xE5\xBC\xA0"), c.onTheWire) << c.codePage;
    EXPECT_EQ(Received("/\xC3\xA9/x", true), "/" + platform::text::ToCodePage(c.codePage, "\xC3\xA9").value() + "/x");
  }
  if (tried == 0) GTEST_SKIP() << "the system's ANSI code page is " << platform::text::SystemAnsiCodePage();
}

using Clock = std::chrono::steady_clock;

TEST_F(HttpClientWireTest, ASilentServerFailsTheRequestAtItsReceiveTimeOut) {
  m_server->NeverAnswer(true);
  platform::HttpSessionOptions options;
  options.timeouts = {std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::milliseconds(700)};
  auto request = Open("/silent", false, options);
  ASSERT_NE(request, nullptr);
  const auto start = Clock::now();
  EXPECT_FALSE(request->Send());
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(600));
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the time-out ended the request";
  EXPECT_EQ(m_server->Requests().size(), 1u);
}

TEST_F(HttpClientWireTest, AnAbandonedRequestEndsAsAFailure) {
  platform::HttpSessionOptions options;
  options.abandon = [] { return true; };
  auto abandoned = Open("/never-sent", false, options);
  ASSERT_NE(abandoned, nullptr);
  EXPECT_FALSE(abandoned->Send());
  EXPECT_TRUE(m_server->Requests().empty());

  // Linux asks while the request waits; WinINet only between its calls.
  if (platform::kPathSeparator == '\\') return;
  m_server->NeverAnswer(true);
  const auto start = Clock::now();
  options.abandon = [start] { return Clock::now() - start > std::chrono::milliseconds(300); };
  auto waiting = Open("/waiting", false, options);
  ASSERT_NE(waiting, nullptr);
  EXPECT_FALSE(waiting->Send());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(m_server->Requests().size(), 1u);
}

}  // namespace
