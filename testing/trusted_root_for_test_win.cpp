// Windows: a test root is trusted by adding it to LocalMachine\Root, and removed again
// by its encoded bytes, so that nothing else in the store is touched. Wine's machine
// root store refuses deletions (it is built from the registry and the host's roots),
// so the registry entry of the certificate, named by its SHA-1 thumbprint, goes too.
#include "testing/trusted_root_for_test.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cwchar>
#include <string>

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
    BYTE hash[20];
    DWORD size = sizeof hash;
    if (CertGetCertificateContextProperty(wanted, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
      std::wstring key = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
      for (DWORD i = 0; i < size; ++i) {
        wchar_t digits[3];
        swprintf(digits, 3, L"%02X", hash[i]);
        key += digits;
      }
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    }
    CertFreeCertificateContext(wanted);
  }
  CertCloseStore(store, 0);
}

}  // namespace testing_support
