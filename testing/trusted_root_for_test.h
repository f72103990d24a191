// Test-only: makes the machine trust a test root certificate for the object's lifetime.
// Linux: the certificate is copied into the state root's trust folder (the sandbox's).
// Windows: it is added to LocalMachine\Root, the store Authenticode trusts; run such
// tests only in a test prefix or machine. The certificate is removed again afterwards.
#pragma once

#include <string>

namespace testing_support {

class TrustedRootForTest {
 public:
  // pemPath: the certificate in PEM form.
  explicit TrustedRootForTest(const std::string& pemPath);
  ~TrustedRootForTest();
  TrustedRootForTest(const TrustedRootForTest&) = delete;
  TrustedRootForTest& operator=(const TrustedRootForTest&) = delete;

  bool Installed() const { return m_installed; }

 private:
  bool m_installed = false;
  std::string m_installedPath;  // Linux: the copy in the trust folder
  std::string m_der;            // Windows: the certificate as added, to find it again
};

}  // namespace testing_support
