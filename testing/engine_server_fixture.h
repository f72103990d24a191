// Test-only: an updater on a sandboxed machine and the reference update server it
// talks to (testing/update_server_handle.h: in-process on Linux, the native one under
// Wine), with the engine of EngineTest. Unlike UpdateServerTest it builds on Windows
// too: no fault injection into the server and no release builder.
#pragma once

#include <memory>
#include <string>

#include "testing/engine_test.h"
#include "testing/update_server_handle.h"

namespace testing_support {

class EngineServerTest : public EngineTest {
 protected:
  EngineServerTest();
  ~EngineServerTest() override;

  // A file of the release that the server serves ("\" or "/" separated).
  void PutRelease(const std::string& relativePath, const std::string& content);
  // Whether the server was asked for a path ending with pathEnd.
  bool Requested(const std::string& pathEnd) const { return m_server && m_server->Requested(pathEnd); }

  std::unique_ptr<UpdateServerHandle> m_server;
};

}  // namespace testing_support
