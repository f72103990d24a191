/*
 * Signs files in place and checks PE signatures, by two routes chosen from a file's first two
 * bytes. SignFile hands PE files to SignPeFile, which runs osslsigncode as a separate program, and
 * others to AppendCmsSignature, which has SignDetached make the signature in this process and puts
 * it, with a trailer, behind the content. Key and certificate are read from the identity's paths
 * on each signing. Failures come back as false with a text in the caller's string, which success
 * leaves alone.
 */
#include "tools/release_builder/code_signing.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/appended_signature.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace zentu_tools {
namespace {

// Deleters for unique_ptr, so that each early return in SignDetached frees the OpenSSL objects
// made so far.
struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
struct CmsFree { void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); } };
struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct X509Free { void operator()(X509* x) const { X509_free(x); } };

// Reports the oldest entry of the thread's error queue, usually the root cause, and empties the
// queue so that leftovers do not turn up in a later message.
std::string OpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// The BIO reads the caller's bytes without copying them, so they must outlive it. The length is an
// int, hence the INT_MAX check on the content in SignDetached.
std::unique_ptr<BIO, BioFree> MemoryOf(std::string_view bytes) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// A program on PATH; the bare name when it is not found (the start then fails).
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin";
  while (!rest.empty()) {
    // For "/usr/local/bin:/usr/bin" the first round tries the part before the colon and leaves
    // "/usr/bin"; the second finds no colon, tries all that is left and ends the loop.
    const std::size_t colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    // With an error code, a PATH folder that is missing or cannot be read is passed over instead
    // of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return name;
}

}  // namespace

// A file that cannot be opened or has fewer than two bytes is not PE. SignFile then takes the CMS
// route, whose own read reports a missing file.
bool IsPeFile(const std::string& path) {
  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) return false;
  char head[2] = {};
  const bool pe = std::fread(head, 1, 2, file) == 2 && head[0] == 'M' && head[1] == 'Z';
  std::fclose(file);
  return pe;
}

// signature is written only after signing has succeeded, and is replaced, not appended to.
bool SignDetached(std::string_view content, const SigningIdentity& identity, std::string& signature,
                  std::string& error) {
  if (content.size() > static_cast<std::size_t>(INT_MAX)) return error = "too large to sign", false;
  std::string keyPem, certPem;
  if (!platform::ReadWholeFile(identity.keyPath, keyPem)) return error = "cannot read " + identity.keyPath, false;
  if (!platform::ReadWholeFile(identity.certificatePath, certPem))
    return error = "cannot read " + identity.certificatePath, false;
  // The temporary BIO lives until the end of this statement, long enough for the parse; the key
  // does not refer to it afterwards.
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(MemoryOf(keyPem).get(), nullptr, nullptr, nullptr));
  if (!key) return error = "key not readable: " + OpenSslError(), false;
  std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(MemoryOf(certPem).get(), nullptr, nullptr, nullptr));
  if (!cert) return error = "certificate not readable: " + OpenSslError(), false;

  // Detached, binary (no line-end translation), no signed attributes beyond what CMS
  // needs: the signature covers exactly the given bytes.
  auto data = MemoryOf(content);
  std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
      CMS_sign(cert.get(), key.get(), nullptr, data.get(), CMS_BINARY | CMS_DETACHED | CMS_NOSMIMECAP));
  if (!cms) return error = "signing failed: " + OpenSslError(), false;

  // Encoded twice: with a null target the call only returns the length, then the second call fills
  // the string made to that size.
  const int derSize = i2d_CMS_ContentInfo(cms.get(), nullptr);
  if (derSize <= 0) return error = "signature not encoded: " + OpenSslError(), false;
  signature.assign(static_cast<std::size_t>(derSize), '\0');
  // i2d moves this pointer past the bytes it writes, so it is given a separate variable.
  auto* out = reinterpret_cast<unsigned char*>(signature.data());
  i2d_CMS_ContentInfo(cms.get(), &out);
  return true;
}

// The file becomes content, signature, trailer: 1000 bytes with a 1500-byte signature put the
// trailer at offset 2500. The trailer is built from the signature's length.
bool AppendCmsSignature(const std::string& path, const SigningIdentity& identity, std::string& error) {
  std::string content;
  if (!platform::ReadWholeFile(path, content)) return error = "cannot read " + path, false;
  if (content.size() > static_cast<std::size_t>(INT_MAX)) return error = "file too large: " + path, false;
  // Checked before signing, since a second signature would cover the first one and its trailer as
  // content.
  if (platform::FindAppendedSignature(content)) return error = "already signed: " + path, false;
  std::string signature;
  // Must come before the appends below: the signature covers the content as it was read.
  if (!SignDetached(content, identity, signature, error)) return false;
  content += signature;
  content += platform::AppendedSignatureTrailer(signature.size());
  if (!platform::WriteFileAtomically(path, content)) return error = "cannot write " + path, false;
  return true;
}

bool SignPeFile(const std::string& path, const SigningIdentity& identity, std::string& error) {
  // osslsigncode writes to a separate file beside the original, so the original stays untouched
  // until signing has succeeded.
  const std::string signedPath = path + ".signed";
  const std::string logPath = path + ".signlog";
  const auto code = platform::RunProgramAndWait(
      OnPath("osslsigncode"), {"sign", "-certs", identity.certificatePath, "-key", identity.keyPath, "-h", "sha256",
                               "-in", path, "-out", signedPath},
      logPath);
  std::string log;
  // Read before the log is removed, as the error text quotes it. The result is not needed: without
  // a log the message merely lacks the details.
  platform::ReadWholeFile(logPath, log);
  std::error_code ignored;
  std::filesystem::remove(platform::PathFromUtf8(logPath), ignored);
  // No exit code at all, for instance when the program could not be started, counts as a failure
  // too.
  if (!code || *code != 0) {
    std::filesystem::remove(platform::PathFromUtf8(signedPath), ignored);
    return error = "osslsigncode failed on " + path + ": " + log, false;
  }
  // The target comes first here, the file moved over it second.
  if (!platform::MoveReplaceFile(path, signedPath)) return error = "cannot replace " + path, false;
  return true;
}

bool VerifyPeSignature(const std::string& path, const std::vector<std::string>& certificates, std::string& reason) {
  std::vector<std::string> arguments = {"verify"};
  for (const std::string& certificate : certificates) {
    arguments.push_back("-CAfile");
    arguments.push_back(certificate);
  }
  arguments.push_back("-in");
  arguments.push_back(path);
  const std::string logPath = path + ".verifylog";
  const auto code = platform::RunProgramAndWait(OnPath("osslsigncode"), arguments, logPath);
  std::string log;
  platform::ReadWholeFile(logPath, log);
  std::error_code ignored;
  std::filesystem::remove(platform::PathFromUtf8(logPath), ignored);
  // The exit code alone decides; the log only supplies the reason.
  if (code && *code == 0) return true;
  // Its last line says why.
  while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
  // "a\nb" has its last newline at 1, so the text from 2 on, "b", is kept; a log of one line is
  // kept whole.
  reason = log.substr(log.find_last_of('\n') == std::string::npos ? 0 : log.find_last_of('\n') + 1);
  if (reason.empty()) reason = "osslsigncode verify failed";
  return false;
}

// The content decides, not the extension: a program without ".exe" that starts with "MZ" still
// goes to osslsigncode.
bool SignFile(const std::string& path, const SigningIdentity& identity, std::string& error) {
  return IsPeFile(path) ? SignPeFile(path, identity, error) : AppendCmsSignature(path, identity, error);
}

}  // namespace zentu_tools
