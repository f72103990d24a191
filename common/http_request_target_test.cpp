// The request target on the wire, as a server that records the raw request line sees
// it: the same bytes on both targets (on Windows WinINet itself puts them there).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/filesystem.h"
#include "platform/http_client.h"
#include "platform/text.h"
#include "testing/statistics_server_handle.h"

namespace {

class RequestTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server = testing_support::StatisticsServerHandle::Create();
    ASSERT_NE(m_server, nullptr);
  }
  void TearDown() override { platform::text::SetAnsiCodePage(0); }

  // What the server received for one request with this object path.
  std::string Received(const std::string& objectPath, bool post = false) {
    auto session = platform::HttpSession::Create({"zentu-test", ""});
    std::string host = m_server->Address();
    const auto colon = host.rfind(':');
    const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(colon + 1)));
    host.resize(colon);
    auto connection = session ? platform::HttpConnection::Open(*session, host, port) : nullptr;
    auto request = connection ? (post ? platform::HttpRequest::OpenPost(*connection, objectPath)
                                      : platform::HttpRequest::OpenGet(*connection, objectPath))
                              : nullptr;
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
};

TEST_F(RequestTargetTest, SentAsGivenWithBlanksAndControlsEscaped) {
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

TEST_F(RequestTargetTest, NonAsciiGoesInTheAnsiCodePage) {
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

}  // namespace
