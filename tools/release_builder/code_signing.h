// Signing the programs and libraries of a release, so that the updater's trust check
// accepts them: Windows programs and libraries (PE files) get an Authenticode signature
// from osslsigncode; every other file gets the appended CMS signature of
// platform/appended_signature.h, made here with OpenSSL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zentu_tools {

struct SigningIdentity {
  std::string keyPath;          // private key, PEM
  std::string certificatePath;  // the signer's certificate, PEM (placed in the signature)
};

// True when the bytes start like a Windows program or library ("MZ").
bool IsPeFile(const std::string& path);

// A detached CMS signature (DER) over the bytes, made with the identity: binary, the
// signer's certificate inside. False with the reason.
bool SignDetached(std::string_view content, const SigningIdentity& identity, std::string& signature,
                  std::string& error);

// Appends a detached CMS signature over the file's bytes and the trailer, in place.
// A file that already carries an appended signature is refused. False with the reason.
bool AppendCmsSignature(const std::string& path, const SigningIdentity& identity, std::string& error);

// Signs a PE file in place with osslsigncode (SHA-256). False with the reason.
bool SignPeFile(const std::string& path, const SigningIdentity& identity, std::string& error);

// Whether a PE file's Authenticode signature chains to one of the certificates (PEM),
// as osslsigncode verifies it. False with the reason.
bool VerifyPeSignature(const std::string& path, const std::vector<std::string>& certificates, std::string& reason);

// The right one of the two for the file.
bool SignFile(const std::string& path, const SigningIdentity& identity, std::string& error);

}  // namespace zentu_tools
