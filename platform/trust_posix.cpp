// Linux trust checks: the appended CMS signature of a file, and a detached one over a
// release's manifest, verified with OpenSSL against the certificates in the state
// root's trust folder. The signer must chain to one of them and, when its certificate
// names extended key usages, be allowed to sign code (as the Authenticode policy asks
// on Windows); a manifest's signer must also be the pinned publisher.
#include "platform/trust.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/appended_signature.h"
#include "platform/filesystem.h"
#include "platform/state_root.h"

namespace platform {
namespace {

struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
struct CmsFree { void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); } };
struct StoreFree { void operator()(X509_STORE* s) const { X509_STORE_free(s); } };
struct X509Free { void operator()(X509* x) const { X509_free(x); } };
struct SignersFree { void operator()(STACK_OF(X509)* s) const { sk_X509_free(s); } };

using BioPtr = std::unique_ptr<BIO, BioFree>;

std::string OpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Adds every certificate of one file (PEM, possibly several, or one DER); the count added.
int AddCertificates(X509_STORE* store, const std::string& bytes) {
  int added = 0;
  BioPtr pem(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  while (X509* cert = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  ERR_clear_error();  // the end of the PEM file reads as an error
  if (added > 0) return added;
  const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
  std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &der, static_cast<long>(bytes.size())));
  ERR_clear_error();
  return cert && X509_STORE_add_cert(store, cert.get()) == 1 ? 1 : 0;
}

// The store of trusted roots; null with the reason when there is none.
std::unique_ptr<X509_STORE, StoreFree> TrustedStore(std::string& reason) {
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  int count = 0;
  std::error_code error;
  const std::filesystem::path folder = PathFromUtf8(StateSubfolder(kTrustFolderName));
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code fileError;
    if (!entry.is_regular_file(fileError)) continue;
    std::string bytes;
    if (ReadWholeFile(PathToUtf8(entry.path()), bytes)) count += AddCertificates(store.get(), bytes);
  }
  if (count == 0) {
    reason = "no trusted certificate in the trust folder";
    return nullptr;
  }
  // Code is signed for code signing, not for mail: the purpose is checked below.
  X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
  return store;
}

bool MaySignCode(X509* signer) {
  const uint32_t flags = X509_get_extension_flags(signer);
  if ((flags & EXFLAG_XKUSAGE) == 0) return true;
  return (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) != 0;
}

std::string SubjectName(X509* cert) {
  char name[256];
  X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
  return name;
}

// A verified detached signature: the CMS structure owns the signers' certificates.
struct VerifiedSignature {
  std::unique_ptr<CMS_ContentInfo, CmsFree> cms;
  std::unique_ptr<STACK_OF(X509), SignersFree> signers;  // at least one
};

// Verifies a DER detached signature over content against the trusted roots, every
// signer allowed to sign code; empty with the reason otherwise.
std::optional<VerifiedSignature> VerifyDetached(std::string_view content, std::string_view signature,
                                                std::string& reason) {
  if (content.size() > static_cast<std::size_t>(INT_MAX) || signature.size() > static_cast<std::size_t>(LONG_MAX)) {
    reason = "too large to check";
    return std::nullopt;
  }
  VerifiedSignature verified;
  const auto* der = reinterpret_cast<const unsigned char*>(signature.data());
  verified.cms.reset(d2i_CMS_ContentInfo(nullptr, &der, static_cast<long>(signature.size())));
  if (!verified.cms) {
    reason = "signature not readable: " + OpenSslError();
    return std::nullopt;
  }
  auto store = TrustedStore(reason);
  if (!store) return std::nullopt;
  BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  if (CMS_verify(verified.cms.get(), nullptr, store.get(), data.get(), nullptr, CMS_BINARY | CMS_DETACHED) != 1) {
    reason = "signature not valid: " + OpenSslError();
    return std::nullopt;
  }
  verified.signers.reset(CMS_get0_signers(verified.cms.get()));
  if (!verified.signers || sk_X509_num(verified.signers.get()) == 0) {
    reason = "signature without signer";
    return std::nullopt;
  }
  for (int i = 0; i < sk_X509_num(verified.signers.get()); ++i) {
    X509* signer = sk_X509_value(verified.signers.get(), i);
    if (!MaySignCode(signer)) {
      reason = "signer may not sign code: " + SubjectName(signer);
      return std::nullopt;
    }
  }
  return verified;
}

}  // namespace

TrustVerdict CheckFileTrust(const std::string& utf8Path) {
  std::string bytes;
  if (!ReadWholeFile(utf8Path, bytes)) return {false, "file not readable"};
  const auto found = FindAppendedSignature(bytes);
  if (!found) return {false, "no signature"};
  std::string reason;
  const auto verified = VerifyDetached(found->content, found->signature, reason);
  if (!verified) return {false, reason};
  return {true, "signed by " + SubjectName(sk_X509_value(verified->signers.get(), 0))};
}

TrustVerdict VerifyPublisherSignature(std::string_view content, std::string_view signature,
                                      const Sha256Digest& publisher) {
  std::string reason;
  const auto verified = VerifyDetached(content, signature, reason);
  if (!verified) return {false, reason};
  X509* other = nullptr;
  for (int i = 0; i < sk_X509_num(verified->signers.get()); ++i) {
    X509* signer = sk_X509_value(verified->signers.get(), i);
    Sha256Digest digest{};
    unsigned int size = 0;
    if (X509_digest(signer, EVP_sha256(), digest.data(), &size) == 1 && size == digest.size() && digest == publisher)
      return {true, "signed by " + SubjectName(signer)};
    if (!other) other = signer;
  }
  return {false, "signed by another publisher: " + SubjectName(other)};
}

}  // namespace platform
