// The layout of a signature appended to a program or library, the scheme Linux uses for
// signed kernel modules: the file's own bytes, then a detached DER CMS (PKCS#7)
// signature over exactly those bytes, then a 12-byte trailer, then the magic text.
//
//   trailer: algorithm, hash, id type (2 = PKCS#7), signer length, key id length
//            (one byte each, unused ones 0), three bytes of padding, then the
//            signature's length as a big-endian 32-bit number.
//
// Pure format code, no I/O: the signer (tools) and the trust check (Linux) share it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kAppendedSignatureMagic = "~Module signature appended~\n";
inline constexpr std::size_t kAppendedSignatureTrailerSize = 12;
inline constexpr unsigned char kAppendedSignatureIdPkcs7 = 2;

struct AppendedSignature {
  std::string_view content;    // the signed bytes: the file without signature and trailer
  std::string_view signature;  // the DER CMS signature
};

// Splits a file's bytes; empty when they carry no well-formed appended signature
// (no magic, another id type, a length that does not fit the file).
std::optional<AppendedSignature> FindAppendedSignature(std::string_view fileBytes);

// The trailer and magic to append after a signature of this many bytes.
std::string AppendedSignatureTrailer(std::size_t signatureSize);

}  // namespace platform
