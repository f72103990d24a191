// Linux: a test root is trusted by a copy in the state root's trust folder.
#include "testing/trusted_root_for_test.h"

#include <filesystem>

#include "platform/filesystem.h"
#include "platform/state_root.h"
#include "platform/trust.h"

namespace testing_support {

using platform::PathFromUtf8;
using platform::PathToUtf8;

TrustedRootForTest::TrustedRootForTest(const std::string& pemPath) {
  std::string pem;
  if (!platform::ReadWholeFile(pemPath, pem)) return;
  m_installedPath = platform::StateSubfolder(platform::kTrustFolderName) + "/" + PathToUtf8(PathFromUtf8(pemPath).filename());
  m_installed = platform::WriteFileAtomically(m_installedPath, pem);
}

TrustedRootForTest::~TrustedRootForTest() {
  if (!m_installed) return;
  std::error_code ignored;
  std::filesystem::remove(PathFromUtf8(m_installedPath), ignored);
}

}  // namespace testing_support
