#include "common/http_client_core.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "platform/filesystem.h"
#include "tools/update_server/forwarding_proxy.h"
#include "testing/state_root_sandbox.h"
#include "tools/update_server/reference_update_server.h"

namespace {

// The cases cover a path with a query, one without, and one whose "?" stands first and is
// therefore not taken as a query.
TEST(HttpClientCore, CacheBustingParameterFollowsTheFirstQuestionMark) {
  EXPECT_EQ(CHttpClientCore::WithCacheBusting("version.dat?t=a&v=1", "90542"), "version.dat?t=a&v=1&dummy=90542");
  EXPECT_EQ(CHttpClientCore::WithCacheBusting("allverx.dat", "90542"), "allverx.dat?dummy=90542");
  EXPECT_EQ(CHttpClientCore::WithCacheBusting("?x=1", "90542"), "?x=1?dummy=90542");
}

TEST(HttpClientCore, ProxyNotationPerType) {
  EXPECT_EQ(CHttpClientCore::ProxyNotation(0, "10.0.0.1", 8080), "");
  EXPECT_EQ(CHttpClientCore::ProxyNotation(1, "10.0.0.1", 1080), "SOCKS=10.0.0.1:1080");
  EXPECT_EQ(CHttpClientCore::ProxyNotation(2, "10.0.0.1", 1080), "SOCKS=10.0.0.1:1080");
  EXPECT_EQ(CHttpClientCore::ProxyNotation(3, "10.0.0.1", 8080), "HTTP=HTTP://10.0.0.1:8080");
  // The platform layer has to understand the notation built above: SOCKS becomes a socks4 URL, and
  // an empty notation gives no proxy URL.
  EXPECT_EQ(platform::ProxyUrlFromNotation("HTTP=HTTP://10.0.0.1:8080"), "http://10.0.0.1:8080");
  EXPECT_EQ(platform::ProxyUrlFromNotation("SOCKS=10.0.0.1:1080"), "socks4://10.0.0.1:1080");
  EXPECT_EQ(platform::ProxyUrlFromNotation(""), "");
}

class HttpClientTest : public testing_support::SandboxTest {
 protected:
  HttpClientTest() : m_release(m_sandbox.Folder("release")), m_server(m_release) {
    EXPECT_TRUE(m_server.Start());
    testing_support::WriteTestFile(m_release + platform::kPathSeparator + "a.txt", "hello");
  }

  // Also points m_settings at the running server, so a test that wants another host must set it
  // after this call. The callbacks capture the fixture and read m_settings only when Connect runs,
  // which is why tests may still change the settings once they hold the profile. The fixed
  // cache-busting text makes request targets exactly predictable.
  HttpClientProfile Profile(bool quorbit = false) {
    HttpClientProfile profile;
    profile.userAgent = quorbit ? "zentu-QOB-proxy" : "zentu-update-proxy";
    profile.appendCacheBusting = !quorbit;
    profile.notFoundIsSuccess = quorbit;
    profile.settings = [this] { return m_settings; };
    profile.cacheBustingText = [] { return std::string("90542"); };
    profile.log = [this](const std::string& line) { m_log.push_back(line); };
    m_settings.serverHost = m_server.Address();
    return profile;
  }

  static std::string Body(platform::HttpRequest& file) {
    std::string body;
    // Seven bytes are enough for "hello" in one read, while longer bodies take several and so
    // exercise the loop. The loop ends on 0 and on -1 alike, so a failed transfer shows here only
    // as a shorter body.
    char buffer[7];
    for (long n; (n = file.Read(buffer, sizeof buffer)) > 0;) body.append(buffer, static_cast<std::size_t>(n));
    return body;
  }

  // The server is constructed from this folder, so m_release must stay declared before m_server.
  std::string m_release;
  zentu_tools::ReferenceUpdateServer m_server;
  HttpClientSettings m_settings;
  std::vector<std::string> m_log;
};

TEST_F(HttpClientTest, GetSendsTheHeadersAndTheCacheBustingParameter) {
  CHttpClientCore client(Profile());
  ASSERT_EQ(client.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  ASSERT_EQ(client.Get(file, "/im/update/a.txt"), 1);
  EXPECT_EQ(Body(*file), "hello");
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/im/update/a.txt?dummy=90542");
  EXPECT_EQ(requests[0].headers.at("User-Agent"), "zentu-update-proxy");
  EXPECT_EQ(requests[0].headers.at("Accept"), "*/*");
  EXPECT_EQ(requests[0].headers.at("Cache-Control"), "no-cache");
  // The server field is empty because this line describes the proxy, not the host connected to.
  EXPECT_EQ(m_log.front(), "[info]proxy-type:0,server:,port:0,user:");
}

TEST_F(HttpClientTest, NotFoundFailsTheUpdaterButNotTheStatisticsClient) {
  CHttpClientCore update(Profile());
  ASSERT_EQ(update.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  EXPECT_EQ(update.Get(file, "/im/update/missing.dat"), 0);
  EXPECT_EQ(file, nullptr);
  // The logged path lacks the dummy parameter although the request carried it.
  EXPECT_EQ(m_log.back(), "[info]HTTP Response Status Code:404, OBJ:/im/update/missing.dat");

  CHttpClientCore statistics(Profile(true));
  ASSERT_EQ(statistics.Connect(nullptr), 1);
  EXPECT_EQ(statistics.Get(file, "/im/update/missing.dat"), 1);
  EXPECT_EQ(m_server.Requests().back().target, "/im/update/missing.dat");  // sent as given
  EXPECT_EQ(m_server.Requests().back().headers.at("User-Agent"), "zentu-QOB-proxy");
}

// A 304 still hands over the request object, so the return value alone does not tell a caller that
// there is new content.
TEST_F(HttpClientTest, NotModifiedIsSuccess) {
  m_server.FailWithStatus("a.txt", 304);
  CHttpClientCore client(Profile());
  ASSERT_EQ(client.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  EXPECT_EQ(client.Get(file, "/im/update/a.txt"), 1);
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(m_log.back(), "[info]HTTP Response Status Code:HTTP_STATUS_NOT_MODIFIED");
}

TEST_F(HttpClientTest, AServerThatKeepsRefusingEndsTheExchange) {
  m_server.DemandCredentials("someone", "else");
  m_settings.serverUserName = "";  // never filled by the configuration
  CHttpClientCore client(Profile());
  ASSERT_EQ(client.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  EXPECT_EQ(client.Get(file, "/im/update/a.txt"), 0);
  EXPECT_EQ(m_server.Requests().size(), 2u);  // the request, then once with the credentials
  // Entry 0 is the line written by Connect, so the first refusal is entry 1. The second 401 is no
  // longer answered with credentials and is logged as a plain status.
  EXPECT_EQ(m_log[1], "[info]HTTP_STATUS_DENIED");
  EXPECT_EQ(m_log.back(), "[info]HTTP Response Status Code:401, OBJ:/im/update/a.txt");
}

TEST_F(HttpClientTest, ServerCredentialsAreSentAfterA401) {
  m_server.DemandCredentials("reader", "pass word");
  auto profile = Profile();
  // Set after Profile but before Connect, which is when the client copies them.
  m_settings.serverUserName = "reader";
  m_settings.serverPassword = "pass word";
  CHttpClientCore client(std::move(profile));
  ASSERT_EQ(client.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  ASSERT_EQ(client.Get(file, "/im/update/a.txt"), 1);
  EXPECT_EQ(Body(*file), "hello");
}

TEST_F(HttpClientTest, AProxyAsking407GetsTheProxyCredentialsAndTheSameRequestAgain) {
  zentu_tools::ForwardingProxy proxy;
  ASSERT_TRUE(proxy.Start());
  proxy.DemandCredentials("proxyuser", "proxy secret");
  auto profile = Profile();
  m_settings.proxy.type = 3;
  m_settings.proxy.address = "127.0.0.1";
  m_settings.proxy.port = static_cast<std::uint16_t>(proxy.Port());
  m_settings.proxy.userName = "proxyuser";
  m_settings.proxy.password = "proxy secret";
  CHttpClientCore client(std::move(profile));
  ASSERT_EQ(client.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  ASSERT_EQ(client.Get(file, "/im/update/a.txt"), 1);
  EXPECT_EQ(Body(*file), "hello");
  const auto authorizations = proxy.Authorizations();
  ASSERT_EQ(authorizations.size(), 2u);
  EXPECT_EQ(authorizations[0], "");
  EXPECT_EQ(authorizations[1], "Basic " + zentu_tools::Base64("proxyuser:proxy secret"));
  ASSERT_EQ(m_server.Requests().size(), 1u);
  EXPECT_EQ(m_server.Requests()[0].target, "/im/update/a.txt?dummy=90542");
  EXPECT_EQ(m_log[1], "[info]http proxy require authorization.");
  for (const std::string& line : m_log) EXPECT_EQ(line.find("proxy secret"), std::string::npos);
}

TEST_F(HttpClientTest, ProxyTypeThreeConfiguresExactlyThatProxy) {
  auto profile = Profile();
  m_settings.proxy.type = 3;
  m_settings.proxy.address = "10.0.0.1";
  m_settings.proxy.port = 8080;
  m_settings.proxy.userName = "u";
  m_settings.proxy.password = "never logged";
  CHttpClientCore client(std::move(profile));
  ASSERT_EQ(client.Connect(nullptr), 1);  // no traffic yet
  EXPECT_EQ(client.Session()->Options().proxy, "HTTP=HTTP://10.0.0.1:8080");
  EXPECT_EQ(client.Session()->Options().userAgent, "zentu-update-proxy");
  EXPECT_EQ(m_log.front(), "[info]proxy-type:3,server:10.0.0.1,port:8080,user:u");
}

TEST_F(HttpClientTest, TheFirstHostStaysUntilReset) {
  CHttpClientCore client(Profile());
  ASSERT_EQ(client.Connect("first.example"), 1);
  // Returns 1 because a connection exists, yet the new host is ignored, as the next line shows.
  EXPECT_EQ(client.Connect(m_server.Address().c_str()), 1);
  EXPECT_EQ(client.Connection()->Host(), "first.example");
  client.Reset();
  EXPECT_EQ(client.Session(), nullptr);
  ASSERT_EQ(client.Connect(m_server.Address().c_str()), 1);
  // The address was given as "host:port" and has been split into the two parts.
  EXPECT_EQ(client.Connection()->Host(), "127.0.0.1");
  EXPECT_EQ(client.Connection()->Port(), m_server.Port());
}

TEST_F(HttpClientTest, ATransferCutShortFailsTheRead) {
  testing_support::WriteTestFile(m_release + platform::kPathSeparator + "big.dat", std::string(100000, 'b'));
  m_server.CutBodyShort("big.dat", 5000);
  CHttpClientCore client(Profile());
  ASSERT_EQ(client.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  // Get succeeds because the status arrives before the body is read; the missing 95,000 bytes only
  // show up in Read. A caller must therefore tell -1 from 0 before it treats a download as
  // complete.
  ASSERT_EQ(client.Get(file, "/im/update/big.dat"), 1);
  char buffer[4096];
  long n = 0, total = 0;
  while ((n = file->Read(buffer, sizeof buffer)) > 0) total += n;
  EXPECT_EQ(n, -1);
  // Only an upper bound is checked, since part of what was sent may not be delivered before the
  // failure is reported.
  EXPECT_LE(total, 5000);
}

TEST_F(HttpClientTest, NoServerIsATransportFailure) {
  m_server.Stop();
  CHttpClientCore client(Profile());
  // Connect succeeds even with the server stopped, because nothing is sent until Get; the failure
  // appears there as a failed Send, with no status to log.
  ASSERT_EQ(client.Connect(nullptr), 1);
  std::unique_ptr<platform::HttpRequest> file;
  EXPECT_EQ(client.Get(file, "/im/update/a.txt"), 0);
  EXPECT_EQ(m_log.back(), "[error]exception occured in get http file.");
}

// A plain server on a thread of its own, for answers the reference server does not give.
class PlainServer {
 public:
  PlainServer() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PlainServer() {
    m_server.stop();
    m_thread.join();
  }
  httplib::Server& operator*() { return m_server; }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

TEST_F(HttpClientTest, RedirectsOfAGetAreFollowedWithinABoundAndCredentialsStayWithTheirServer) {
  PlainServer other;
  std::string authorizationSeenElsewhere = "<none>";
  (*other).Get("/elsewhere", [&](const httplib::Request& request, httplib::Response& response) {
    authorizationSeenElsewhere = request.get_header_value("Authorization");
    response.set_content("there", "text/plain");
  });
  PlainServer redirecting;
  (*redirecting).Get("/here", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("here", "text/plain");
  });
  const auto moved = [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/here", 302); };
  (*redirecting).Get("/moved", moved);
  (*redirecting).Post("/moved", moved);
  (*redirecting).Get("/away", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(other.Origin() + "/elsewhere", 307);
  });
  (*redirecting).Get("/loop", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/loop", 301);
  });
  // Locations relative to the request's own path, as servers write them.
  (*redirecting).Get("/dir/sub/next", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("../here?from=next", 302);
  });
  (*redirecting).Get("/dir/here", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("dir here " + request.get_param_value("from"), "text/plain");
  });
  const std::string origin = redirecting.Origin();
  const auto port = static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
  platform::HttpSessionOptions options;
  options.userAgent = "zentu-test";
  auto session = platform::HttpSession::Create(options);
  auto connection = platform::HttpConnection::Open(*session, "127.0.0.1", port);
  ASSERT_NE(connection, nullptr);

  auto followed = platform::HttpRequest::OpenGet(*connection, "/moved");
  ASSERT_TRUE(followed->Send());
  EXPECT_EQ(followed->StatusCode(), 200);
  EXPECT_EQ(Body(*followed), "here");

  auto away = platform::HttpRequest::OpenGet(*connection, "/away");
  away->SetServerCredentials("user", "secret");
  ASSERT_TRUE(away->Send());
  EXPECT_EQ(Body(*away), "there");
  EXPECT_EQ(authorizationSeenElsewhere, "") << "the credentials were given for the first server only";

  auto relative = platform::HttpRequest::OpenGet(*connection, "/dir/sub/next?x=1");
  ASSERT_TRUE(relative->Send());
  EXPECT_EQ(relative->StatusCode(), 200);
  EXPECT_EQ(Body(*relative), "dir here next") << "resolved against the request's own path, not the server's root";

  auto loop = platform::HttpRequest::OpenGet(*connection, "/loop");
  EXPECT_FALSE(loop->Send());

  // An upload's answer is the server's own, a redirect and its body included.
  auto post = platform::HttpRequest::OpenPost(*connection, "/moved");
  ASSERT_TRUE(post->SendWithBody(0, [](void*, std::size_t) { return 0L; }));
  EXPECT_EQ(post->StatusCode(), 302);
}

TEST(RedirectTarget, RelativeLocationsAreResolvedAgainstTheTargetAsSent) {
  const struct {
    const char* target;
    const char* location;
    std::optional<std::string> resolved;
  } cases[] = {
      {"/a/b/c?q=1", "d", "/a/b/d"},
      {"/a/b/c?q=1", "?q=2", "/a/b/c?q=2"},
      {"/a/b/c", "../d?e=1#frag", "/a/d?e=1"},
      {"/a/b/c", "./", "/a/b/"},
      {"/a/b/c", "../../../..", "/"},
      {"/a%20b/c", "d e", "/a%20b/d e"},  // escaped on the wire by the caller, as every target
      {"/a/b", "/root", std::nullopt},
      {"/a/b", "//other/x", std::nullopt},
      {"/a/b", "http://other/x", std::nullopt},
      {"/a/b", "#only", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::TargetOfRelativeLocation(c.target, c.location), c.resolved) << c.target << " + " << c.location;
}

}  // namespace
