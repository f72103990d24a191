// Test-only, Linux: the statistics test server in the test's own process.
#include <gtest/gtest.h>

#include "testing/statistics_server_handle.h"
#include "tools/statistics_server/statistics_server.h"

namespace testing_support {
namespace {

// Owns its server, so each handle starts with a new one and nothing needs clearing between tests.
// The calls are passed straight on to it.
class InProcessServer : public StatisticsServerHandle {
 public:
  bool Start() { return m_server.Start(); }
  std::string Address() const override { return m_server.Address(); }
  void AnswerWith(int status) override { m_server.AnswerWith(status); }
  void DelayAnswers(std::chrono::milliseconds delay) override { m_server.DelayAnswers(delay); }
  void NeverAnswer(bool silent) override { m_server.NeverAnswer(silent); }
  void Refuse() override { m_server.Refuse(); }
  // The interface returns nothing here, so a failure to listen again is reported as a test failure
  // on the spot.
  void Accept() override { EXPECT_TRUE(m_server.Accept()) << "cannot listen again on " << Address(); }
  std::vector<std::string> Requests() override { return m_server.Requests(); }

 private:
  zentu_tools::StatisticsServer m_server;
};

}  // namespace

// The server listens before the caller sees it. If Start fails, the unique_ptr destroys it and the
// caller gets null.
std::unique_ptr<StatisticsServerHandle> StatisticsServerHandle::Create() {
  auto server = std::make_unique<InProcessServer>();
  if (!server->Start()) {
    ADD_FAILURE() << "the statistics test server cannot listen on loopback";
    return nullptr;
  }
  return server;
}

}  // namespace testing_support
