/*
 * Computes MD5 incrementally and renders it as hexadecimal text. Update gathers input into a
 * 64-byte buffer and passes every full block to Transform, which folds it into the four state
 * words. Final appends padding and the bit length through Update itself, then formats the state.
 * The static forms run this sequence on a local object, so nothing is shared between calls.
 */
#include "common/md5_checksum.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/filesystem.h"

namespace {

// The count must stay within 1 to 31, since shifting a 32-bit value by 32 is undefined; kShift
// holds 4 to 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembling single bytes makes the result independent of host byte order and alignment.
std::uint32_t LoadLittleEndian(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void StoreLittleEndian(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The sine-derived constants and the shift amounts of RFC 1321, per step.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Row is the round, column the step modulo 4: step 17 is round 1, column 1, so it rotates by 9.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

std::string DigestText(const std::uint8_t digest[16]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    // The high half goes first, so byte 0x0b becomes "0b".
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace

CMD5Checksum::CMD5Checksum()
    : m_buffer{}, m_count{0, 0}, m_state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476} {}

void CMD5Checksum::Transform(const std::uint8_t block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLittleEndian(block + 4 * i);
  std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    std::uint32_t f;
    int index;
    switch (round) {
      // Each round reads all 16 words once in its own order: round 1 starts with words 1, 6 and
      // 11, from (5 * 16 + 1) % 16 = 1 and so on.
      case 0: f = (b & c) | (~b & d), index = step; break;
      case 1: f = (b & d) | (c & ~d), index = (5 * step + 1) % 16; break;
      case 2: f = b ^ c ^ d, index = (3 * step + 5) % 16; break;
      default: f = c ^ (b | ~d), index = (7 * step) % 16; break;
    }
    const std::uint32_t rotated = RotateLeft(a + f + kSine[step] + x[index], kShift[round][step % 4]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  // The block's result is added to the previous state, so each block depends on those before it
  // and their order matters.
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void CMD5Checksum::Update(const std::uint8_t* input, std::uint32_t length) {
  // Bytes already waiting in the buffer: after 3 bytes the bit count is 24, which gives 3.
  std::uint32_t index = (m_count[0] >> 3) & 0x3F;
  // An unsigned sum smaller than its addend has wrapped, which is the carry into the high word.
  // The next line adds the three bits that the shift pushed out.
  if ((m_count[0] += length << 3) < (length << 3)) ++m_count[1];
  m_count[1] += length >> 29;
  const std::uint32_t partLength = 64 - index;
  std::uint32_t i = 0;
  if (length >= partLength) {
    std::memcpy(m_buffer + index, input, partLength);
    Transform(m_buffer);
    // Whole blocks are read straight from the input. With 60 bytes waiting and 100 arriving, 4
    // complete the buffer, 64 are transformed here and 32 are kept for later.
    for (i = partLength; i + 63 < length; i += 64) Transform(input + i);
    index = 0;
  }
  // With a length of 0 nothing is copied, so the input may then be null.
  if (length > i) std::memcpy(m_buffer + index, input + i, length - i);
}

std::string CMD5Checksum::Final() {
  std::uint8_t bits[8];
  // The length is saved before padding, because Update counts the padding bytes as well.
  StoreLittleEndian(bits, m_count[0]);
  StoreLittleEndian(bits + 4, m_count[1]);
  static constexpr std::uint8_t kPadding[64] = {0x80};
  const std::uint32_t index = (m_count[0] >> 3) & 0x3F;
  // Pads to 56 modulo 64, leaving room for the 8 length bytes. An index of 3 takes 53 bytes; an
  // index of 60 takes 60 and spills into a second block. At least one byte is added, at most 64.
  Update(kPadding, index < 56 ? 56 - index : 120 - index);
  Update(bits, 8);
  std::uint8_t digest[16];
  for (int i = 0; i < 4; ++i) StoreLittleEndian(digest + 4 * i, m_state[i]);
  return DigestText(digest);
}

std::string CMD5Checksum::GetMD5(const std::uint8_t* data, std::uint32_t length) {
  CMD5Checksum checksum;
  checksum.Update(data, length);
  return checksum.Final();
}

std::string CMD5Checksum::GetMD5(std::FILE* file) {
  CMD5Checksum checksum;
  std::uint8_t block[1024];
  for (;;) {
    const std::size_t n = std::fread(block, 1, sizeof block, file);
    if (n == 0) break;
    checksum.Update(block, static_cast<std::uint32_t>(n));
  }
  // A read of 0 bytes means end of file or an error; only this test tells them apart.
  if (std::ferror(file)) throw std::runtime_error("read error while computing a file digest");
  return checksum.Final();
}

std::string CMD5Checksum::GetMD5(const std::string& path) {
  // The owner closes the file also when the digest throws.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenFile(path, "rb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot open " + path);
  return GetMD5(file.get());
}

int CMD5Checksum::GetMD5(const std::uint8_t* data, std::uint32_t length, char* outText) {
  if (!outText || (!data && length != 0)) return 0;
  const std::string text = GetMD5(data, length);
  // Copies 33 bytes, the terminator included.
  std::memcpy(outText, text.c_str(), text.size() + 1);
  return 1;
}
