// Linux: a test root is trusted by a copy in the state root's trust folder.
#include "platform/trusted_root_for_test.h"

#include <filesystem>

#include "platform/filesystem.h"
#include "platform/state_root.h"
#include "platform/trust.h"

namespace platform {

TrustedRootForTest::TrustedRootForTest(const std::string& pemPath) {
  std::string pem;
  if (!ReadWholeFile(pemPath, pem)) return;
  m_installedPath = StateSubfolder(kTrustFolderName) + "/" + PathToUtf8(PathFromUtf8(pemPath).filename());
  m_installed = WriteFileAtomically(m_installedPath, pem);
}

TrustedRootForTest::~TrustedRootForTest() {
  if (!m_installed) return;
  std::error_code ignored;
  std::filesystem::remove(PathFromUtf8(m_installedPath), ignored);
}

}  // namespace platform
