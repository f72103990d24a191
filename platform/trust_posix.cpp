// Linux trust check: the appended CMS signature, verified with OpenSSL against the
// certificates in the state root's trust folder. The signer must chain to one of them
// and, when its certificate names extended key usages, be allowed to sign code (as
// the Authenticode policy asks on Windows).
#include "platform/trust.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <filesystem>
#include <memory>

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

}  // namespace

TrustVerdict CheckFileTrust(const std::string& utf8Path) {
  std::string bytes;
  if (!ReadWholeFile(utf8Path, bytes)) return {false, "file not readable"};
  const auto found = FindAppendedSignature(bytes);
  if (!found) return {false, "no signature"};
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return {false, "file too large to check"};

  const auto* der = reinterpret_cast<const unsigned char*>(found->signature.data());
  std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_ContentInfo(nullptr, &der, static_cast<long>(found->signature.size())));
  if (!cms) return {false, "signature not readable: " + OpenSslError()};

  std::string reason;
  auto store = TrustedStore(reason);
  if (!store) return {false, reason};

  BioPtr content(BIO_new_mem_buf(found->content.data(), static_cast<int>(found->content.size())));
  if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY | CMS_DETACHED) != 1) {
    return {false, "signature not valid: " + OpenSslError()};
  }
  std::unique_ptr<STACK_OF(X509), SignersFree> signers(CMS_get0_signers(cms.get()));
  if (!signers || sk_X509_num(signers.get()) == 0) return {false, "signature without signer"};
  for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
    X509* signer = sk_X509_value(signers.get(), i);
    if (!MaySignCode(signer)) return {false, "signer may not sign code: " + SubjectName(signer)};
  }
  return {true, "signed by " + SubjectName(sk_X509_value(signers.get(), 0))};
}

}  // namespace platform
