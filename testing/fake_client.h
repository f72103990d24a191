// Test-only: the running product, played by a copy of zentu-test-client under the
// program file name that the updater looks for ("IM.exe") or any other, holding the
// product's mutexes. Ended when the object goes, if it still runs. On Linux it may run
// on another machine (another state root) than the test's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class FakeClient {
 public:
  // Copies the program to folder/programName and starts it; Start waits until every
  // mutex is held (or reports false after a generous time). With a state root, the
  // program is started under that one and holds its mutexes there.
  FakeClient(const std::string& folder, const std::string& programName, std::vector<std::string> mutexNames,
             std::optional<std::string> stateRoot = std::nullopt);
  ~FakeClient();
  FakeClient(const FakeClient&) = delete;
  FakeClient& operator=(const FakeClient&) = delete;

  bool Start();
  // True once the process has ended (waits up to the time given).
  bool EndedWithin(std::chrono::milliseconds timeout);

 private:
  std::string m_program;
  std::vector<std::string> m_mutexNames;
  std::optional<std::string> m_stateRoot;
  std::optional<std::uint32_t> m_process;
  bool m_ended = false;  // its end was seen: m_process names nothing of ours any more
};

}  // namespace testing_support
