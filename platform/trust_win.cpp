// Windows trust check: WinVerifyTrust with the Authenticode policy, then the signer's
// certificate chain held to CERT_CHAIN_POLICY_AUTHENTICODE. The second step is needed
// because some implementations let WinVerifyTrust accept a chain that ends in an
// untrusted root; on Windows it agrees with the first. No revocation look-ups: the
// updater may run without a network.
#include "platform/trust.h"

// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <cstdio>

#include "platform/win_text.h"

namespace platform {
namespace {

std::string Hex(long code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

std::string SignerName(PCCERT_CONTEXT cert) {
  wchar_t name[256] = {};
  CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
  return Narrow(name, wcslen(name));
}

}  // namespace

TrustVerdict CheckFileTrust(const std::string& utf8Path) {
  const std::wstring path = Wide(utf8Path);
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();

  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  TrustVerdict verdict;
  if (status != ERROR_SUCCESS) {
    verdict.reason = status == TRUST_E_NOSIGNATURE ? "no signature"
                     : status == TRUST_E_BAD_DIGEST ? "signature does not match the file"
                                                    : "signature not trusted: " + Hex(status);
  } else {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (!signer || !signer->pChainContext) {
      verdict.reason = "signer's certificate chain not found";
    } else {
      AUTHENTICODE_EXTRA_CERT_CHAIN_POLICY_PARA extra{};
      extra.cbSize = sizeof extra;
      extra.pSignerInfo = signer->psSigner;
      CERT_CHAIN_POLICY_PARA para{};
      para.cbSize = sizeof para;
      para.pvExtraPolicyPara = &extra;
      CERT_CHAIN_POLICY_STATUS policy{};
      policy.cbSize = sizeof policy;
      if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, signer->pChainContext, &para, &policy)) {
        verdict.reason = "certificate chain not checked: " + Hex(static_cast<long>(GetLastError()));
      } else if (policy.dwError != ERROR_SUCCESS) {
        verdict.reason = static_cast<LONG>(policy.dwError) == CERT_E_UNTRUSTEDROOT
                             ? "signed under an untrusted root"
                             : "certificate chain refused: " + Hex(static_cast<long>(policy.dwError));
      } else {
        const CERT_CHAIN_CONTEXT* chain = signer->pChainContext;
        verdict.trusted = true;
        verdict.reason = "signed by " + SignerName(chain->rgpChain[0]->rgpElement[0]->pCertContext);
      }
    }
  }

  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return verdict;
}

}  // namespace platform
