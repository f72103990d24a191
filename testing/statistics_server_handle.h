// Test-only: the statistics test server as a test drives it. On Linux it runs
// in-process; on Windows it is the native process that scripts/with-test-servers.sh
// starts, named by ZENTU_TEST_STATISTICS_SERVER and reached through its control
// address ZENTU_TEST_STATISTICS_CONTROL (one server for the whole run: every handle
// clears it first).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class StatisticsServerHandle {
 public:
  // A cleared server; null (and a test failure saying why) when there is none.
  static std::unique_ptr<StatisticsServerHandle> Create();
  virtual ~StatisticsServerHandle() = default;

  // "host:port", as the setting "WebServicsHost" takes it.
  virtual std::string Address() const = 0;
  virtual void AnswerWith(int status) = 0;
  virtual void DelayAnswers(std::chrono::milliseconds delay) = 0;
  // Silent: requests are recorded, their connections held and never answered (closed
  // without an answer once silence ends).
  virtual void NeverAnswer(bool silent) = 0;
  // Refuses connections until Accept.
  virtual void Refuse() = 0;
  virtual void Accept() = 0;
  // The targets received so far, in arrival order.
  virtual std::vector<std::string> Requests() = 0;

  // Waits until at least count requests came, at most the time-out; returns them.
  std::vector<std::string> WaitForRequests(std::size_t count,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(60));
};

// Waits until the file holds at least count lines (ending in LF), at most the
// time-out; returns its content.
std::string WaitForLines(const std::string& path, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace testing_support
