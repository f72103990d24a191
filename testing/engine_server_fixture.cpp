#include "testing/engine_server_fixture.h"

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "testing/installed_product.h"

namespace testing_support {

EngineServerTest::EngineServerTest()
    : m_installFolder(InstallProduct({m_sandbox.Folder("Product") + platform::kPathSeparator, "3.5.0.4", "1.0.0.1"})),
      m_server(UpdateServerHandle::Create(m_sandbox.Folder("release"))) {
  if (m_server) platform::SetEnv(kServerOverrideVariable, m_server->Address());
  m_logFolder = m_sandbox.Folder("log") + platform::kPathSeparator;
  m_log = std::make_unique<CUpdateLog>(
      CUpdateLog::Sources{[this] { return m_logFolder; }, [] { return platform::NowSeconds(); }});
  m_logOverride = std::make_unique<CUpdateLog::ScopedOverride>(*m_log);
  UpdateServices services;
  services.files = &m_files;
  m_engine = std::make_unique<CUpdateEngine>(services);
  m_engine->m_config.Load();
  m_engine->m_cacheBustingText = "90542";
  m_http = std::make_unique<CHttpClientCore>(m_engine->HttpProfile());
  m_engine->m_httpClient = m_http.get();
}

EngineServerTest::~EngineServerTest() {
  m_http.reset();
  m_engine.reset();
  m_logOverride.reset();
  m_server.reset();
  platform::UnsetEnv(kServerOverrideVariable);
}

void EngineServerTest::PutRelease(const std::string& relativePath, const std::string& content) {
  if (!m_server) return;
  std::string path = m_server->ReleaseFolder();
  for (const char c : platform::kPathSeparator + relativePath) path.push_back(c == '/' || c == '\\' ? platform::kPathSeparator : c);
  WriteTestFile(path, content);
}

std::string EngineServerTest::RunLog() const {
  const std::string path = m_log->RunLogPath();
  return path.empty() ? std::string() : ReadTestFile(path);
}

bool EngineServerTest::RunLogHas(const std::string& line) const {
  return RunLog().find(" " + line + "\r\n") != std::string::npos;
}

std::string EngineServerTest::StatusLog() const { return ReadTestFile(m_logFolder + "updateSta.log"); }

}  // namespace testing_support
