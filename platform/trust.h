// The trust check: may this program or library, which came from the update server, be
// started or loaded? Windows: WinVerifyTrust with the Authenticode policy, and the
// signer's chain also held to CERT_CHAIN_POLICY_AUTHENTICODE (some implementations
// accept an untrusted root in the first call). Linux: the appended CMS signature of
// platform/appended_signature.h, verified with OpenSSL against the certificates in the
// state root's "trust" folder (PEM or DER files; a PEM file may hold several).
//
// The second check, of a detached CMS signature over bytes (a release's manifest),
// holds the signer to the same chain and usage rules and, beyond them, to one pinned
// certificate: the publisher's, named by its SHA-256 digest. Windows: the system's CMS
// message calls verify the signature, then the chain as above; Linux: OpenSSL's CMS.
//
// Safe to call from any thread; reads the file and the trusted certificates afresh on
// every call.
#pragma once

#include <string>
#include <string_view>

#include "platform/sha256.h"

namespace platform {

// The folder below the state root whose certificates the Linux check trusts.
inline constexpr const char* kTrustFolderName = "trust";

struct TrustVerdict {
  bool trusted = false;
  std::string reason;  // one line for the log: why it was refused, or who signed it
};

TrustVerdict CheckFileTrust(const std::string& utf8Path);

// Whether signature (DER) is a valid detached signature over content by the publisher
// whose certificate has the digest publisher, under a trusted root. On success the
// reason names the signer.
TrustVerdict VerifyPublisherSignature(std::string_view content, std::string_view signature,
                                      const Sha256Digest& publisher);

}  // namespace platform
