// Test-only: an updater engine on a sandboxed machine, with services of the test's own,
// the one set-up behind every engine fixture (EngineServerTest, UpdateServerTest and
// the remote post-setup test). Each test gets an installed product (3.5.0.4, updater
// 1.0.0.1) and an engine whose services are:
//  - its own run log and status log in a folder of the sandbox;
//  - file operations that a test makes fail (ScopedFileFault on m_files);
//  - message boxes, a trust check and processes that answer as the test says
//    (m_messageBox, m_trust, m_processes), the system's until then;
//  - a machine without network adapters (an empty machine identity);
//  - an HTTP client aimed at the test's update server, with the run text "90542".
// The engine's configuration is loaded.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/http_client_core.h"
#include "platform/message_box.h"
#include "platform/network_adapters.h"
#include "testing/faulting_file_operations.h"
#include "testing/state_root_sandbox.h"
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"
#include "update/util/clock.h"
#include "update/util/processes.h"
#include "update/util/trust_check.h"

namespace testing_support {

// A machine without network adapters: the machine identity is empty.
class NoAdapters : public platform::INetworkAdapters {
 public:
  std::optional<std::vector<platform::NetworkAdapter>> List() override { return std::nullopt; }
  std::optional<std::vector<std::uint8_t>> NetbiosAddress(bool) override { return std::nullopt; }
};

// Message boxes answered by the box a test names, else by the system's.
class ForwardingMessageBox : public platform::IMessageBox {
 public:
  void AnswerWith(platform::IMessageBox* box) { m_box = box; }
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override {
    return (m_box ? *m_box : platform::SystemMessageBox()).Show(text, caption, style);
  }

 private:
  platform::IMessageBox* m_box = nullptr;  // set on the test's thread before the engine asks
};

// The trust check a test gives, else the system's.
class ForwardingTrustCheck : public ITrustCheck {
 public:
  using Check = std::function<bool(const std::string& path, std::string& reason)>;
  void CheckWith(Check check) { m_check = std::move(check); }
  bool IsTrusted(const std::string& path, std::string& reason) override {
    return m_check ? m_check(path, reason) : SystemTrustCheck().IsTrusted(path, reason);
  }

 private:
  Check m_check;  // set on the test's thread before the engine asks
};

// The processes a test gives, else the system's.
class ForwardingProcesses : public IProcesses {
 public:
  void ForwardTo(IProcesses* processes) { m_processes = processes; }
  bool MutexExists(const std::string& name) override { return Target().MutexExists(name); }
  std::vector<std::uint32_t> FindByName(const std::string& name) override { return Target().FindByName(name); }
  bool Terminate(std::uint32_t process, std::uint32_t exitCode) override {
    return Target().Terminate(process, exitCode);
  }
  bool WaitForExit(std::uint32_t process, std::chrono::milliseconds timeout) override {
    return Target().WaitForExit(process, timeout);
  }
  bool Start(const std::string& program, const std::vector<std::string>& arguments) override {
    return Target().Start(program, arguments);
  }
  std::optional<std::int64_t> InheritableSelfHandle() override { return Target().InheritableSelfHandle(); }
  void WaitForInherited(std::int64_t handle) override { Target().WaitForInherited(handle); }
  std::string CurrentProgramPath() override { return Target().CurrentProgramPath(); }

 private:
  IProcesses& Target() { return m_processes ? *m_processes : SystemProcesses(); }
  IProcesses* m_processes = nullptr;  // set on the test's thread before the engine asks
};

// The system's clock, until a test asks it to keep the waits instead of sitting them
// out (the retries of a download).
class ForwardingClock : public IClock {
 public:
  void RecordSleeps() { m_record = true; }
  std::int64_t NowSeconds() override { return SystemClock().NowSeconds(); }
  void Sleep(std::chrono::milliseconds duration) override {
    if (!m_record) return SystemClock().Sleep(duration);
    std::lock_guard lock(m_mutex);
    m_sleeps.push_back(duration);
  }
  std::vector<std::chrono::milliseconds> Sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
  }
  void ClearSleeps() {
    std::lock_guard lock(m_mutex);
    m_sleeps.clear();
  }

 private:
  bool m_record = false;  // set on the test's thread before the engine waits
  mutable std::mutex m_mutex;  // guards m_sleeps: the engine may wait on its worker
  std::vector<std::chrono::milliseconds> m_sleeps;
};

class EngineTest : public SandboxTest {
 protected:
  // serverAddress ("host:port") is asked when the engine first connects.
  explicit EngineTest(std::function<std::string()> serverAddress);
  ~EngineTest() override;

  // The run log so far, CR LF as stored.
  std::string RunLog() const;
  bool RunLogHas(const std::string& line) const;
  // The status log so far, as stored.
  std::string StatusLog() const;
  // The services of m_engine, for another engine on the same machine (a later run).
  UpdateServices Services();
  // Where an undo of m_engine's journal may act, as the engine's next start sees it.
  JournalBounds UndoBounds() const {
    return {m_engine->m_config.m_installFolder, m_engine->m_config.m_dataFolder, m_engine->m_config.m_installedVersion,
            {}};
  }
  // Ends the engine and closes its HTTP client's connection: a fixture's server stops at
  // once afterwards instead of waiting for an idle connection to time out.
  void EndEngine();

  std::string m_installFolder;  // ends with a separator
  CFaultingFileOperations m_files;
  ForwardingMessageBox m_messageBox;
  ForwardingTrustCheck m_trust;
  ForwardingProcesses m_processes;
  NoAdapters m_noAdapters;
  ForwardingClock m_clock;
  std::unique_ptr<CUpdateEngine> m_engine;

 private:
  std::function<std::string()> m_serverAddress;
  std::string m_logFolder;
  CUpdateLog m_log;
  std::unique_ptr<CHttpClientCore> m_http;
};

}  // namespace testing_support
