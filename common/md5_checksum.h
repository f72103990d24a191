// CMD5Checksum: the MD5 message digest (RFC 1321) with its text form, 32 lowercase
// hexadecimal characters. The machine identity digests an adapter address with it.
//
// The digest is written here rather than taken from a crypto library because the same
// class, with its state members, is the library form that quorbit binds, and the
// Windows target carries no crypto library. One object per digest; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class CMD5Checksum {
 public:
  CMD5Checksum();
  virtual ~CMD5Checksum() = default;

  // Digest text of a buffer.
  static std::string GetMD5(const std::uint8_t* data, std::uint32_t length);
  // Digest text of an open file from its current position, read in blocks of 1024
  // bytes until a read returns 0. A read error throws std::runtime_error.
  static std::string GetMD5(std::FILE* file);
  // Digest text of a file's content. A file that cannot be opened throws
  // std::runtime_error, as the file layer does.
  static std::string GetMD5(const std::string& path);
  // Library form: the digest text, zero-terminated, into a caller buffer of at least
  // 33 bytes. Returns 1, or 0 when a pointer is null.
  static int GetMD5(const std::uint8_t* data, std::uint32_t length, char* outText);

  void Update(const std::uint8_t* input, std::uint32_t length);
  // Pads, finishes and returns the digest text. The object is spent afterwards.
  std::string Final();

 private:
  void Transform(const std::uint8_t block[64]);

  std::uint8_t m_buffer[64];
  std::uint32_t m_count[2];  // bit count, low word first
  std::uint32_t m_state[4];  // A, B, C, D
};
