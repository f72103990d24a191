/*
 * Reads and writes the tail of a signed file, locating the parts backwards from the end; the views
 * returned point into the caller's bytes, which must outlive them.
 */
#include "platform/appended_signature.h"

#include <cstdint>

namespace platform {

std::optional<AppendedSignature> FindAppendedSignature(std::string_view fileBytes) {
  const std::size_t tail = kAppendedSignatureTrailerSize + kAppendedSignatureMagic.size();
  if (fileBytes.size() < tail || !fileBytes.ends_with(kAppendedSignatureMagic)) return std::nullopt;
  const std::string_view trailer = fileBytes.substr(fileBytes.size() - tail, kAppendedSignatureTrailerSize);
  if (static_cast<unsigned char>(trailer[2]) != kAppendedSignatureIdPkcs7) return std::nullopt;
  std::uint32_t signatureSize = 0;
  for (std::size_t i = 8; i < 12; ++i) signatureSize = (signatureSize << 8) | static_cast<unsigned char>(trailer[i]);
  const std::size_t available = fileBytes.size() - tail;
  // Checked before the subtraction below, which would wrap. With a 40-byte tail, a 1000-byte file
  // leaves 960; a 256-byte signature then leaves 704 bytes of content.
  if (signatureSize == 0 || signatureSize > available) return std::nullopt;
  const std::size_t contentSize = available - signatureSize;
  return AppendedSignature{fileBytes.substr(0, contentSize), fileBytes.substr(contentSize, signatureSize)};
}

std::string AppendedSignatureTrailer(std::size_t signatureSize) {
  std::string trailer(kAppendedSignatureTrailerSize, '\0');
  trailer[2] = static_cast<char>(kAppendedSignatureIdPkcs7);
  // Lowest byte goes last: 291 (0x0123) puts 0x23 at index 11 and 0x01 at index 10.
  for (int i = 0; i < 4; ++i) trailer[11 - i] = static_cast<char>((signatureSize >> (8 * i)) & 0xff);
  trailer += kAppendedSignatureMagic;
  return trailer;
}

}  // namespace platform
