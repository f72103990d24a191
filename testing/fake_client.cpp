#include "testing/fake_client.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/filesystem.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"

namespace testing_support {

namespace {
constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(20);
}  // namespace

FakeClient::FakeClient(const std::string& folder, const std::string& programName, std::vector<std::string> mutexNames,
                       std::optional<std::string> stateRoot)
    : m_program(folder + platform::kPathSeparator + programName),
      m_mutexNames(std::move(mutexNames)),
      m_stateRoot(std::move(stateRoot)) {}

FakeClient::~FakeClient() {
  // Once the end was seen, the number may already be another process's (a started
  // child is reaped at the next start): it is never used again.
  if (m_process && !m_ended && !EndedWithin(std::chrono::milliseconds(0))) {
    platform::TerminateProcessById(*m_process);
    platform::WaitForProcessExit(*m_process, kPatience);
  }
}

bool FakeClient::Start() {
  const ScopedStateRoot machine(m_stateRoot);
  std::error_code error;
  std::filesystem::create_directories(platform::PathFromUtf8(m_program).parent_path(), error);
  std::filesystem::copy_file(platform::PathFromUtf8(ProgramBeside("zentu-test-client")), platform::PathFromUtf8(m_program),
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) return false;
  std::vector<std::string> arguments{"60000"};
  arguments.insert(arguments.end(), m_mutexNames.begin(), m_mutexNames.end());
  m_process = platform::StartProgram(m_program, arguments);
  if (!m_process) return false;
  // Observable readiness: every mutex is held by the program.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (const std::string& name : m_mutexNames) {
    while (!platform::NamedMutex::Exists(name)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(kPoll);
    }
  }
  return true;
}

bool FakeClient::EndedWithin(std::chrono::milliseconds timeout) {
  if (!m_ended) m_ended = platform::WaitForProcessExit(*m_process, timeout);
  return m_ended;
}

}  // namespace testing_support
