// Test-only, Windows: the statistics test server as a native process, driven through
// its control address with the system's HTTP client.
#include <gtest/gtest.h>

#include "common/http_client_core.h"
#include "platform/environment.h"
#include "platform/http_client.h"
#include "testing/statistics_server_handle.h"

namespace testing_support {
namespace {

// Turns each command into one GET request on the control address. m_address is only handed out for
// the code under test to use, while m_control is where this class itself connects.
class RemoteServer : public StatisticsServerHandle {
 public:
  RemoteServer(std::string address, std::string control) : m_address(std::move(address)), m_control(std::move(control)) {}

  // The control answer's body; empty (and a test failure) when the control failed.
  std::string Control(const std::string& path) {
    // Each call builds its own session, connection and request. As locals they are destroyed in
    // reverse order, so the request goes first and the session last.
    platform::HttpSessionOptions options;
    options.userAgent = "zentu-test";
    auto session = platform::HttpSession::Create(options);
    std::string host;
    std::uint16_t port = 0;
    CHttpClientCore::SplitHostPort(m_control, host, port);
    // A step that fails leaves null and the following steps are skipped, so the one check below
    // covers the whole chain.
    auto connection = session ? platform::HttpConnection::Open(*session, host, port) : nullptr;
    auto request = connection ? platform::HttpRequest::OpenGet(*connection, path) : nullptr;
    if (!request || !request->Send() || request->StatusCode() != 200) {
      ADD_FAILURE() << "statistics server control " << m_control << path << " failed";
      return {};
    }
    std::string body;
    char buffer[4096];
    // Appends exactly the n bytes read, since the buffer has no terminator. Zero or a negative
    // count ends the loop.
    for (long n; (n = request->Read(buffer, sizeof buffer)) > 0;) body.append(buffer, static_cast<std::size_t>(n));
    return body;
  }

  std::string Address() const override { return m_address; }
  void AnswerWith(int status) override { Control("/status?code=" + std::to_string(status)); }
  void DelayAnswers(std::chrono::milliseconds delay) override { Control("/delay?ms=" + std::to_string(delay.count())); }
  void NeverAnswer(bool silent) override { Control(std::string("/silent?on=") + (silent ? "1" : "0")); }
  void Refuse() override { Control("/refuse"); }
  void Accept() override { Control("/accept"); }
  std::vector<std::string> Requests() override {
    std::vector<std::string> targets;
    const std::string text = Control("/requests");
    // One target per line, each ended by LF: "/a\n/b\n" is cut at 2 and 5 and gives "/a" and "/b".
    // An empty answer gives no targets.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      targets.push_back(text.substr(start, end - start));
    return targets;
  }

 private:
  const std::string m_address;
  const std::string m_control;
};

}  // namespace

std::unique_ptr<StatisticsServerHandle> StatisticsServerHandle::Create() {
  const auto address = platform::GetEnv("ZENTU_TEST_STATISTICS_SERVER");
  const auto control = platform::GetEnv("ZENTU_TEST_STATISTICS_CONTROL");
  // An empty variable counts as a missing one, and both addresses are needed.
  if (!address || address->empty() || !control || control->empty()) {
    ADD_FAILURE() << "no statistics test server: run the tests through scripts/with-test-servers.sh";
    return nullptr;
  }
  auto server = std::make_unique<RemoteServer>(*address, *control);
  // The process outlives the handle, so requests and settings left by an earlier test must go
  // before this one starts.
  server->Control("/clear");
  return server;
}

}  // namespace testing_support
