#include "testing/engine_server_fixture.h"

#include "platform/filesystem.h"

namespace testing_support {

EngineServerTest::EngineServerTest()
    : EngineTest([this] { return m_server ? m_server->Address() : std::string(); }),
      m_server(UpdateServerHandle::Create(m_sandbox.Folder("release"))) {}

EngineServerTest::~EngineServerTest() { EndEngine(); }  // before the server it talks to

void EngineServerTest::PutRelease(const std::string& relativePath, const std::string& content) {
  if (!m_server) return;
  std::string path = m_server->ReleaseFolder();
  // Either separator becomes the platform's, so "a\b/c" turns into "/a/b/c" on Linux.
  for (const char c : platform::kPathSeparator + relativePath) path.push_back(c == '/' || c == '\\' ? platform::kPathSeparator : c);
  WriteTestFile(path, content);
}

}  // namespace testing_support
