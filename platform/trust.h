// The trust check: may this program or library, which came from the update server, be
// started or loaded? Windows: WinVerifyTrust with the Authenticode policy, and the
// signer's chain also held to CERT_CHAIN_POLICY_AUTHENTICODE (some implementations
// accept an untrusted root in the first call). Linux: the appended CMS signature of
// platform/appended_signature.h, verified with OpenSSL against the certificates in the
// state root's "trust" folder (PEM or DER files; a PEM file may hold several).
//
// Safe to call from any thread; reads the file and the trusted certificates afresh on
// every call.
#pragma once

#include <string>

namespace platform {

// The folder below the state root whose certificates the Linux check trusts.
inline constexpr const char* kTrustFolderName = "trust";

struct TrustVerdict {
  bool trusted = false;
  std::string reason;  // one line for the log: why it was refused, or who signed it
};

TrustVerdict CheckFileTrust(const std::string& utf8Path);

}  // namespace platform
