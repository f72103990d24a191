// SHA-256 digests: of the archives that a signed release lists, and of certificates
// (a publisher is pinned by its certificate's digest). Linux: OpenSSL; Windows: CNG
// (BCrypt). One object hashes one stream; it is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything given; the object is spent afterwards.
  Sha256Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

Sha256Digest Sha256Of(std::string_view bytes);

struct FileDigest {
  std::uint64_t size = 0;
  Sha256Digest digest{};
};

// Size and digest of a file, read in pieces; empty when it cannot be read.
std::optional<FileDigest> Sha256OfFile(const std::string& utf8Path);

// Lowercase hexadecimal, 64 characters.
std::string DigestToHex(const Sha256Digest& digest);
// 64 hexadecimal digits in either case, with or without a ":" between the bytes (the
// form certificate tools print); empty for anything else.
std::optional<Sha256Digest> DigestFromHex(std::string_view text);

}  // namespace platform
