// Windows: a test root is trusted by adding it to LocalMachine\Root, and removed again
// by its encoded bytes, so that nothing else in the store is touched.
#include "testing/trusted_root_for_test.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "platform/filesystem.h"

namespace testing_support {
namespace {

HCERTSTORE OpenMachineRoot() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
}

}  // namespace

TrustedRootForTest::TrustedRootForTest(const std::string& pemPath) {
  std::string pem;
  if (!platform::ReadWholeFile(pemPath, pem)) return;
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    return;
  }
  m_der.resize(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            reinterpret_cast<BYTE*>(m_der.data()), &size, nullptr, nullptr)) {
    return;
  }
  m_der.resize(size);
  HCERTSTORE store = OpenMachineRoot();
  if (!store) return;
  m_installed = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(m_der.data()),
                                                 static_cast<DWORD>(m_der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                 nullptr) != FALSE;
  CertCloseStore(store, 0);
}

TrustedRootForTest::~TrustedRootForTest() {
  if (!m_installed) return;
  HCERTSTORE store = OpenMachineRoot();
  if (!store) return;
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(m_der.data()),
                                                       static_cast<DWORD>(m_der.size()));
  if (wanted) {
    PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
    if (found) CertDeleteCertificateFromStore(found);  // frees the context
    CertFreeCertificateContext(wanted);
  }
  CertCloseStore(store, 0);
}

}  // namespace testing_support
