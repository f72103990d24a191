#include "testing/engine_test.h"

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "testing/installed_product.h"
#include "update/net/update_http_client.h"

namespace testing_support {

EngineTest::EngineTest(std::function<std::string()> serverAddress)
    : m_installFolder(InstallProduct({m_sandbox.Folder("Product") + platform::kPathSeparator, "3.5.0.4", "1.0.0.1"})),
      m_serverAddress(std::move(serverAddress)),
      m_logFolder(m_sandbox.Folder("log") + platform::kPathSeparator),
      m_log(CUpdateLog::Sources{[this] { return m_logFolder; }, [] { return platform::NowSeconds(); }}) {
  // The engine's own profile, with the test's server and a fixed run text.
  m_http = std::make_unique<CHttpClientCore>(CUpdateHttpClient::Profile(
      [this] {
        HttpClientSettings settings = HttpSettingsOf(m_engine->m_config);
        settings.serverHost = m_serverAddress();
        return settings;
      },
      [] { return std::string("90542"); }, [this](const std::string& line) { m_log.Write("%s", line.c_str()); }));
  m_engine = std::make_unique<CUpdateEngine>(Services());
  m_engine->m_config.Load();
}

UpdateServices EngineTest::Services() {
  UpdateServices services;
  services.http = m_http.get();
  services.messageBox = &m_messageBox;
  services.files = &m_files;
  services.log = &m_log;
  services.trust = &m_trust;
  services.processes = &m_processes;
  services.adapters = &m_noAdapters;
  services.clock = &m_clock;
  return services;
}

EngineTest::~EngineTest() { EndEngine(); }

void EngineTest::EndEngine() {
  // Before the services it uses.
  m_engine.reset();
  m_http.reset();
}

std::string EngineTest::RunLog() const {
  const std::string path = m_log.RunLogPath();
  return path.empty() ? std::string() : ReadTestFile(path);
}

bool EngineTest::RunLogHas(const std::string& line) const {
  return RunLog().find(" " + line + "\r\n") != std::string::npos;
}

std::string EngineTest::StatusLog() const { return ReadTestFile(m_logFolder + "updateSta.log"); }

}  // namespace testing_support
