// Test-only, Windows: the reference update server as the native process that
// scripts/with-test-servers.sh starts. Its request log is written a little after each
// request, so reading it first sends a marker request of this handle's own and waits
// until the marker is logged: every request before it is then logged too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/http_client_core.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/http_client.h"
#include "testing/folder_tree.h"
#include "testing/state_root_sandbox.h"
#include "testing/update_server_handle.h"

namespace testing_support {
namespace {

constexpr char kLogPrefix[] = "request: ";

class RemoteServer : public UpdateServerHandle {
 public:
  RemoteServer(std::string address, std::string release, std::string log)
      : m_address(std::move(address)), m_release(std::move(release)), m_log(std::move(log)) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::PathFromUtf8(m_release), error))
      std::filesystem::remove_all(entry.path(), error);
    // Everything up to this handle's first marker belongs to earlier tests.
    m_start = Sync(0);
  }

  std::string Address() const override { return m_address; }
  std::string ReleaseFolder() const override { return m_release; }
  std::vector<std::string> RequestTargets() override {
    const std::size_t end = Sync(m_start);
    std::vector<std::string> targets;
    const std::string log = ReadTestFile(m_log).substr(m_start, end - m_start);
    for (std::size_t start = 0, at; (at = log.find('\n', start)) != std::string::npos; start = at + 1) {
      const std::string line = log.substr(start, at - start);
      if (line.rfind(kLogPrefix, 0) != 0) continue;
      const std::string target = line.substr(sizeof kLogPrefix - 1);
      if (target.rfind(kMarkerPath, 0) != 0) targets.push_back(target);
    }
    return targets;
  }
  std::string PutFullRelease(const std::string& installFolder, const std::string&) override {
    const auto release = platform::GetEnv("ZENTU_TEST_FULL_RELEASE");
    const auto old = platform::GetEnv("ZENTU_TEST_FULL_OLD");
    const auto product = platform::GetEnv("ZENTU_TEST_FULL_NEW");
    if (!release || !old || !product) {
      ADD_FAILURE() << "no full release: run the tests through scripts/with-test-servers.sh";
      return {};
    }
    CopyFolderTree(*release, m_release);
    CopyFolderTree(*old, installFolder);
    return *product + platform::kPathSeparator;
  }

 private:
  static constexpr char kMarkerPath[] = "/im/update/zentu-test-marker-";

  // Sends a new marker and waits until the log holds it (after from); the log's
  // length up to the marker's line.
  std::size_t Sync(std::size_t from) {
    const std::string marker = std::string(kMarkerPath) + std::to_string(platform::TickCountMs()) + "-" +
                               std::to_string(++m_markers);
    Get(marker);
    const std::string line = std::string(kLogPrefix) + marker + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string log = ReadTestFile(m_log);
      const std::size_t at = log.find(line, std::min(from, log.size()));
      if (at != std::string::npos) return at;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the update server at " << m_address << " did not log " << marker << " in " << m_log;
    return from;
  }

  // One GET whose answer does not matter.
  void Get(const std::string& path) {
    platform::HttpSessionOptions options;
    options.userAgent = "zentu-test";
    auto session = platform::HttpSession::Create(options);
    std::string host;
    std::uint16_t port = 0;
    CHttpClientCore::SplitHostPort(m_address, host, port);
    auto connection = session ? platform::HttpConnection::Open(*session, host, port) : nullptr;
    auto request = connection ? platform::HttpRequest::OpenGet(*connection, path) : nullptr;
    if (!request || !request->Send()) ADD_FAILURE() << "the update server at " << m_address << " did not answer";
  }

  const std::string m_address;
  const std::string m_release;
  const std::string m_log;
  std::size_t m_start = 0;
  int m_markers = 0;
};

}  // namespace

std::unique_ptr<UpdateServerHandle> UpdateServerHandle::Create(const std::string&) {
  const auto address = platform::GetEnv("ZENTU_TEST_ENGINE_SERVER");
  const auto release = platform::GetEnv("ZENTU_TEST_ENGINE_RELEASE");
  const auto log = platform::GetEnv("ZENTU_TEST_ENGINE_LOG");
  if (!address || address->empty() || !release || release->empty() || !log || log->empty()) {
    ADD_FAILURE() << "no update test server: run the tests through scripts/with-test-servers.sh";
    return nullptr;
  }
  return std::make_unique<RemoteServer>(*address, *release, *log);
}

}  // namespace testing_support
