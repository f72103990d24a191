// Test-only: the waits shared by both kinds of statistics server handle.
#include "testing/statistics_server_handle.h"

#include <algorithm>
#include <thread>

#include "testing/state_root_sandbox.h"

namespace testing_support {
namespace {

// Both waits poll through one loop until enough has arrived or the time-out passes. They return
// what the last poll read either way, so a caller must check the count itself.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

template <typename Ready>
void WaitUntil(std::chrono::milliseconds timeout, Ready ready) {
  // The condition is tested before the clock, so even a zero time-out polls once.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
}

}  // namespace

std::vector<std::string> StatisticsServerHandle::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<std::string> requests;
  WaitUntil(timeout, [&] {
    requests = Requests();
    return requests.size() >= count;
  });
  return requests;
}

std::string WaitForLines(const std::string& path, std::size_t count, std::chrono::milliseconds timeout) {
  std::string content;
  WaitUntil(timeout, [&] {
    content = ReadTestFile(path);
    // Counts LFs, so a line still being written is left out: "a\nb" counts as 1.
    return static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) >= count;
  });
  return content;
}

}  // namespace testing_support
