// Windows trust checks. A file: WinVerifyTrust with the Authenticode policy, then the
// signer's certificate chain held to CERT_CHAIN_POLICY_AUTHENTICODE. A detached
// signature over a release's manifest: the CMS message calls verify it, the signer
// must be the pinned publisher, and its chain is held to the same policy. The second step is needed
// because some implementations let WinVerifyTrust accept a chain that ends in an
// untrusted root or a chain that stops short of any root; on Windows it agrees with the
// first. The chain's own status and the signer's code-signing usage are checked too, for
// the same reason, on a chain built afresh for every check (see FreshChainFault). No
// revocation look-ups: the updater may run without a network.
#include "platform/trust.h"

// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win_text.h"

namespace platform {
namespace {

std::string Hex(long code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

// Whether the certificate may sign code: it names no extended key usage at all, or
// code signing among them.
bool MaySignCode(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!CertGetEnhancedKeyUsage(cert, 0, nullptr, &size)) return GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  std::vector<BYTE> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  if (!CertGetEnhancedKeyUsage(cert, 0, usage, &size)) return false;
  if (usage->cUsageIdentifier == 0) return GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_CODE_SIGNING) == 0) return true;
  }
  return false;
}

// Chain faults the policy call must catch but some implementations let through: a chain
// that ends in a root the machine does not trust, or stops short of any root. Only the
// revocation bits are left out: revocation is not checked.
constexpr DWORD kChainFaults = ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);

std::string SignerName(PCCERT_CONTEXT cert) {
  wchar_t name[256] = {};
  CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
  return Narrow(name, wcslen(name));
}

// The signer's chain judged by the Authenticode policy, the chain's own status and the
// signer's usage; empty when it passes, else the reason.
std::string ChainFault(const CERT_CHAIN_CONTEXT* chain, CMSG_SIGNER_INFO* signerInfo) {
  AUTHENTICODE_EXTRA_CERT_CHAIN_POLICY_PARA extra{};
  extra.cbSize = sizeof extra;
  extra.pSignerInfo = signerInfo;
  CERT_CHAIN_POLICY_PARA para{};
  para.cbSize = sizeof para;
  // A detached signature over data has no Authenticode signer information to add.
  para.pvExtraPolicyPara = signerInfo ? &extra : nullptr;
  CERT_CHAIN_POLICY_STATUS policy{};
  policy.cbSize = sizeof policy;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &para, &policy))
    return "certificate chain not checked: " + Hex(static_cast<long>(GetLastError()));
  const DWORD faults = chain->TrustStatus.dwErrorStatus & kChainFaults;
  if (static_cast<LONG>(policy.dwError) == CERT_E_UNTRUSTEDROOT ||
      (faults & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0)
    return "signed under an untrusted root";
  if (policy.dwError != ERROR_SUCCESS) return "certificate chain refused: " + Hex(static_cast<long>(policy.dwError));
  if (faults != 0) return "certificate chain refused: status " + Hex(static_cast<long>(faults));
  PCCERT_CONTEXT leaf = chain->rgpChain[0]->rgpElement[0]->pCertContext;
  if (!MaySignCode(leaf)) return "signer may not sign code: " + SignerName(leaf);
  return {};
}

// The signer's chain built afresh by an engine of our own, which reads the machine's
// root store now: the default engine may keep the roots it saw earlier in the process.
std::string FreshChainFault(PCCERT_CONTEXT signerCert, CMSG_SIGNER_INFO* signerInfo) {
  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = sizeof config;
  HCERTCHAINENGINE engine = nullptr;
  if (!CertCreateCertificateChainEngine(&config, &engine))
    return "no certificate chain engine: " + Hex(static_cast<long>(GetLastError()));
  LPSTR codeSigning[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = codeSigning;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  std::string fault;
  // The signature's own certificates (the signer's store) may supply intermediates.
  if (!CertGetCertificateChain(engine, signerCert, nullptr, signerCert->hCertStore, &chainPara, 0, nullptr, &chain)) {
    fault = "certificate chain not built: " + Hex(static_cast<long>(GetLastError()));
  } else {
    fault = ChainFault(chain, signerInfo);
    CertFreeCertificateChain(chain);
  }
  CertFreeCertificateChainEngine(engine);
  return fault;
}

// What the signature vouches for, read from the message itself: one signer, hashing
// with SHA-256, whose signed attributes carry the content's digest. Some
// implementations verify the signature over the signed attributes without comparing
// that digest with the content, which would let any content pass: it is compared here.
// Empty when it holds, else the reason.
std::string SignedDigestFault(std::string_view content, std::string_view signature) {
  constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  struct MessageClose { void operator()(void* m) const { CryptMsgClose(m); } };
  std::unique_ptr<void, MessageClose> message(CryptMsgOpenToDecode(kEncoding, CMSG_DETACHED_FLAG, 0, 0, nullptr, nullptr));
  if (!message || !CryptMsgUpdate(message.get(), reinterpret_cast<const BYTE*>(signature.data()),
                                  static_cast<DWORD>(signature.size()), TRUE))
    return "signature not readable: " + Hex(static_cast<long>(GetLastError()));
  DWORD signers = 0, size = sizeof signers;
  if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_COUNT_PARAM, 0, &signers, &size) || signers != 1)
    return "not signed by exactly one signer";
  size = 0;
  std::vector<BYTE> buffer;
  if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) ||
      (buffer.resize(size), !CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)))
    return "signer not readable: " + Hex(static_cast<long>(GetLastError()));
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
  if (!signer->HashAlgorithm.pszObjId || std::strcmp(signer->HashAlgorithm.pszObjId, szOID_NIST_sha256) != 0)
    return "not signed with SHA-256";
  for (DWORD i = 0; i < signer->AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = signer->AuthAttrs.rgAttr[i];
    if (std::strcmp(attribute.pszObjId, szOID_RSA_messageDigest) != 0) continue;
    BYTE decoded[128];
    DWORD decodedSize = sizeof decoded;
    if (attribute.cValue != 1 || !CryptDecodeObject(kEncoding, X509_OCTET_STRING, attribute.rgValue[0].pbData,
                                                    attribute.rgValue[0].cbData, 0, decoded, &decodedSize))
      return "the signature's digest not readable";
    const auto* blob = reinterpret_cast<const CRYPT_DATA_BLOB*>(decoded);
    const Sha256Digest digest = Sha256Of(content);
    if (blob->cbData != digest.size() || std::memcmp(blob->pbData, digest.data(), digest.size()) != 0)
      return "signature does not match the content";
    return {};
  }
  return "the signature carries no digest of its content";
}

}  // namespace

TrustVerdict VerifyPublisherSignature(std::string_view content, std::string_view signature,
                                      const Sha256Digest& publisher) {
  if (content.size() > MAXDWORD || signature.size() > MAXDWORD) return {false, "too large to check"};
  CRYPT_VERIFY_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgAndCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  const BYTE* parts[] = {reinterpret_cast<const BYTE*>(content.data())};
  DWORD sizes[] = {static_cast<DWORD>(content.size())};
  PCCERT_CONTEXT signer = nullptr;
  if (!CryptVerifyDetachedMessageSignature(&para, 0, reinterpret_cast<const BYTE*>(signature.data()),
                                           static_cast<DWORD>(signature.size()), 1, parts, sizes, &signer)) {
    const DWORD error = GetLastError();
    if (signer) CertFreeCertificateContext(signer);
    return {false, "signature not valid: " + Hex(static_cast<long>(error))};
  }
  TrustVerdict verdict;
  if (!signer) {
    verdict.reason = "signature without signer";
  } else if (verdict.reason = SignedDigestFault(content, signature); !verdict.reason.empty()) {
    // refused above
  } else if (Sha256Of(std::string_view(reinterpret_cast<const char*>(signer->pbCertEncoded), signer->cbCertEncoded)) !=
             publisher) {
    verdict.reason = "signed by another publisher: " + SignerName(signer);
  } else {
    verdict.reason = FreshChainFault(signer, nullptr);
    verdict.trusted = verdict.reason.empty();
    if (verdict.trusted) verdict.reason = "signed by " + SignerName(signer);
  }
  if (signer) CertFreeCertificateContext(signer);
  return verdict;
}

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
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) {
      verdict.reason = "signer's certificate not found";
    } else {
      PCCERT_CONTEXT signerCert = signer->pasCertChain[0].pCert;
      verdict.reason = FreshChainFault(signerCert, signer->psSigner);
      verdict.trusted = verdict.reason.empty();
      if (verdict.trusted) verdict.reason = "signed by " + SignerName(signerCert);
    }
  }

  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return verdict;
}

}  // namespace platform
