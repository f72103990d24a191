// Test-only: an updater on a sandboxed machine and the reference update server it
// talks to (testing/update_server_handle.h: in-process on Linux, the native one under
// Wine). Each test gets an installed product (3.5.0.4, updater 1.0.0.1), an engine
// with its own HTTP client pointed at the server, and its own run log. Unlike
// UpdateServerTest it builds on Windows too: no fault injection into the server and
// no release builder.
#pragma once

#include <memory>
#include <string>

#include "common/http_client_core.h"
#include "testing/faulting_file_operations.h"
#include "testing/state_root_sandbox.h"
#include "testing/update_server_handle.h"
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"

namespace testing_support {

class EngineServerTest : public SandboxTest {
 protected:
  EngineServerTest();
  ~EngineServerTest() override;

  // A file of the release that the server serves ("\" or "/" separated).
  void PutRelease(const std::string& relativePath, const std::string& content);
  // Whether the server was asked for a path ending with pathEnd.
  bool Requested(const std::string& pathEnd) const { return m_server && m_server->Requested(pathEnd); }

  // The run log so far, CR LF as stored.
  std::string RunLog() const;
  bool RunLogHas(const std::string& line) const;
  // The status log so far, as stored.
  std::string StatusLog() const;

  std::string m_installFolder;  // ends with a separator
  std::unique_ptr<UpdateServerHandle> m_server;
  // The engine's file operations: a test makes them fail with ScopedFileFault.
  CFaultingFileOperations m_files;
  std::unique_ptr<CUpdateEngine> m_engine;
  std::unique_ptr<CHttpClientCore> m_http;

 private:
  std::string m_logFolder;
  std::unique_ptr<CUpdateLog> m_log;
  std::unique_ptr<CUpdateLog::ScopedOverride> m_logOverride;
};

}  // namespace testing_support
