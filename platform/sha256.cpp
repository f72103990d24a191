#include "platform/sha256.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/filesystem.h"

namespace platform {

Sha256Digest Sha256Of(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

std::optional<FileDigest> Sha256OfFile(const std::string& utf8Path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenFile(utf8Path, "rb"), &std::fclose);
  if (!file) return std::nullopt;
  Sha256 hash;
  FileDigest result;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0) {
      hash.Update(std::string_view(buffer.data(), n));
      result.size += n;
    }
    if (n < buffer.size()) break;
  }
  if (std::ferror(file.get())) return std::nullopt;
  result.digest = hash.Finish();
  return result;
}

std::string DigestToHex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Sha256Digest> DigestFromHex(std::string_view text) {
  // Either 64 digits, or 32 pairs joined by 31 colons.
  const bool colons = text.size() == 64 + 31;
  if (text.size() != 64 && !colons) return std::nullopt;
  Sha256Digest digest{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    if (colons && i > 0 && text[at++] != ':') return std::nullopt;
    const int high = HexValue(text[at]), low = HexValue(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    at += 2;
  }
  return digest;
}

}  // namespace platform
