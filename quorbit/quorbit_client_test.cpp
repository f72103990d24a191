// The library in a client process of the test's own (zentu-test-quorbit-client), which
// loads it, reports, and unloads it or ends without unloading it, against a server
// that answers late or never: unloading and the process's end stay within their bound,
// and every report reaches the server at the next load.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "quorbit/quorbit_test_fixture.h"
#include "testing/test_programs.h"

namespace {

using namespace quorbit_testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The documented bound on unloading the library and on ending the process.
constexpr milliseconds kBound{2000};

struct ClientRun {
  bool ran = false;
  milliseconds unload{-1};  // how long unloading took, when the client unloaded
  milliseconds exit{-1};    // from the end of main to the end of the process
};

class QuorbitClientTest : public QuorbitTest {
 protected:
  void SetUp() override {
    QuorbitTest::SetUp();
    ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  }

  std::vector<std::string> Arguments(const std::vector<std::string>& steps) {
    std::vector<std::string> arguments = {testing_support::LibraryBeside("quorbit"), ResultFile()};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    return arguments;
  }
  std::string ResultFile() const { return m_sandbox.Folder("client") + platform::kPathSeparator + "result.txt"; }

  static std::map<std::string, long long> Values(const std::string& text) {
    std::map<std::string, long long> values;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      const auto equals = line.find('=');
      if (equals != std::string::npos) values[line.substr(0, equals)] = std::stoll(line.substr(equals + 1));
    }
    return values;
  }

  ClientRun Run(const std::vector<std::string>& steps) {
    ClientRun run;
    const auto code = platform::RunProgramAndWait(testing_support::ProgramBeside("zentu-test-quorbit-client"),
                                                  Arguments(steps), testing_support::kProgramTimeLimit);
    const auto ended = Clock::now();
    run.ran = code == 0;
    const auto values = Values(testing_support::ReadTestFile(ResultFile()));
    if (const auto it = values.find("unload_ms"); it != values.end()) run.unload = milliseconds(it->second);
    if (const auto it = values.find("exit_at"); it != values.end())
      run.exit = std::chrono::duration_cast<milliseconds>(ended.time_since_epoch() - std::chrono::nanoseconds(it->second));
    return run;
  }

  // A client that loads the library, sets the user and stays until the server has
  // received the report with this action (the next load's sending), then ends.
  void ExpectTheNextLoadSends(const std::string& action, std::size_t receivedBefore) {
    const std::string go = m_sandbox.Folder("client") + platform::kPathSeparator + "go";
    std::error_code ignored;
    std::filesystem::remove(platform::PathFromUtf8(go), ignored);
    const auto process = platform::StartProgram(testing_support::ProgramBeside("zentu-test-quorbit-client"),
                                                Arguments({"user:u7", "waitfile:" + go, "exit"}));
    ASSERT_TRUE(process);
    bool received = false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!received && Clock::now() < deadline) {
      const auto requests = m_server->Requests();
      for (std::size_t i = receivedBefore; i < requests.size(); ++i)
        received = received || ValueOf(requests[i], "action") == action;
      if (!received) std::this_thread::sleep_for(milliseconds(20));
    }
    testing_support::WriteTestFile(go, "");
    EXPECT_TRUE(platform::WaitForProcessExit(*process, std::chrono::seconds(60)));
    EXPECT_TRUE(received) << "the report " << action << " reached the server; sent:\n"
                          << testing_support::ReadTestFile(SentFile()) << "failed:\n"
                          << testing_support::ReadTestFile(FailedFile());
  }

  // The product's state flips, so that the next report is a change: its action.
  std::string Change() {
    m_installed = !m_installed;
    if (m_installed) {
      Install(platform::RegRoot::CurrentUser, "Alpha");
    } else {
      Uninstall(platform::RegRoot::CurrentUser, "Alpha");
    }
    return m_installed ? "1" : "0";
  }

  bool m_installed = false;
};

struct Timing {
  int unloadAfterMs;
  int answerAfterMs;
};

void PrintTo(const Timing& timing, std::ostream* out) {
  *out << "unload after " << timing.unloadAfterMs << " ms, answer after " << timing.answerAfterMs << " ms";
}

class UnloadWhileSending : public QuorbitClientTest, public ::testing::WithParamInterface<Timing> {};

TEST_P(UnloadWhileSending, ReturnsWithinTheBoundAndTheReportReachesTheServer) {
  const Timing timing = GetParam();
  m_server->DelayAnswers(milliseconds(timing.answerAfterMs));
  const std::string action = Change();
  const std::size_t before = m_server->Requests().size();
  const ClientRun run = Run({"user:u7", "report", "sleep:" + std::to_string(timing.unloadAfterMs), "unload", "exit"});
  ASSERT_TRUE(run.ran);
  RecordProperty("unload_ms", static_cast<int>(run.unload.count()));
  RecordProperty("exit_ms", static_cast<int>(run.exit.count()));
  EXPECT_GE(run.unload.count(), 0);
  EXPECT_LE(run.unload, kBound);
  EXPECT_GE(run.exit.count(), 0);
  EXPECT_LE(run.exit, kBound);
  ExpectTheNextLoadSends(action, before);
}

INSTANTIATE_TEST_SUITE_P(QuorbitMatrix, UnloadWhileSending,
                         ::testing::Values(Timing{0, 0}, Timing{100, 0}, Timing{400, 0}, Timing{0, 300},
                                           Timing{100, 300}, Timing{400, 300}, Timing{0, 3000}, Timing{100, 3000},
                                           Timing{400, 3000}),
                         [](const ::testing::TestParamInfo<Timing>& info) {
                           return "Unload" + std::to_string(info.param.unloadAfterMs) + "msAnswer" +
                                  std::to_string(info.param.answerAfterMs) + "ms";
                         });

TEST_F(QuorbitClientTest, AServerThatNeverAnswersHoldsNeitherUnloadingNorTheEnd) {
  m_server->NeverAnswer(true);
  const std::string unloaded = Change();
  ClientRun run = Run({"user:u7", "report", "sleep:100", "unload", "exit"});
  ASSERT_TRUE(run.ran);
  RecordProperty("unload_ms", static_cast<int>(run.unload.count()));
  RecordProperty("unloaded_exit_ms", static_cast<int>(run.exit.count()));
  EXPECT_LE(run.unload, kBound);
  EXPECT_LE(run.exit, kBound);

  const std::string ended = Change();
  run = Run({"user:u7", "report", "sleep:100", "exit"});
  ASSERT_TRUE(run.ran);
  RecordProperty("exit_ms", static_cast<int>(run.exit.count()));
  EXPECT_LE(run.exit, kBound) << "the end of a process that never unloaded the library";

  m_server->NeverAnswer(false);
  const std::size_t before = m_server->Requests().size();
  ExpectTheNextLoadSends(unloaded, before);
  ExpectTheNextLoadSends(ended, before);
}

TEST_F(QuorbitClientTest, AClientThatEndsWithoutUnloadingKeepsWhatItQueued) {
  for (const int answerAfterMs : {0, 300, 3000}) {
    const std::size_t before = m_server->Requests().size();
    m_server->DelayAnswers(milliseconds(answerAfterMs));
    const std::string action = Change();
    const ClientRun run = Run({"user:u7", "report", "exit"});
    ASSERT_TRUE(run.ran);
    EXPECT_LE(run.exit, kBound) << answerAfterMs;
    m_server->DelayAnswers(milliseconds(0));
    ExpectTheNextLoadSends(action, before);
  }
}

}  // namespace
