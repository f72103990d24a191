#include "update/util/cabinet_check.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/filesystem.h"

namespace {

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The cabinet format's checksum: 32-bit words XORed, the last 1-3 bytes as one word
// with the first of them highest.
std::uint32_t Checksum(const unsigned char* data, std::size_t size, std::uint32_t seed) {
  std::uint32_t sum = seed;
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) sum ^= Le32(data + i);
  std::uint32_t rest = 0;
  for (; i < size; ++i) rest = (rest << 8) | data[i];
  return sum ^ rest;
}

class CReader {
 public:
  explicit CReader(std::FILE* file) : m_file(file) {}
  bool Seek(std::uint64_t offset) { return std::fseek(m_file, static_cast<long>(offset), SEEK_SET) == 0; }
  bool Read(void* data, std::size_t size) { return std::fread(data, 1, size, m_file) == size; }
  bool Skip(std::size_t size) { return std::fseek(m_file, static_cast<long>(size), SEEK_CUR) == 0; }
  // A zero-terminated name of the header (previous or next cabinet).
  bool SkipText() {
    for (int i = 0; i < 256; ++i) {
      const int c = std::fgetc(m_file);
      if (c == EOF) return false;
      if (c == 0) return true;
    }
    return false;
  }

 private:
  std::FILE* m_file;
};

}  // namespace

bool IsWholeCabinet(const std::string& path, std::string& reason) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenFile(path, "rb"), &std::fclose);
  if (!file) {
    reason = "cannot be opened";
    return false;
  }
  std::fseek(file.get(), 0, SEEK_END);
  const long fileSize = std::ftell(file.get());
  CReader in(file.get());
  unsigned char header[36];
  if (!in.Seek(0) || !in.Read(header, sizeof header) || Le32(header) != 0x4643534Du /* "MSCF" */) {
    reason = "no cabinet header";
    return false;
  }
  if (Le32(header + 8) != static_cast<std::uint32_t>(fileSize)) {
    reason = "length " + std::to_string(fileSize) + " instead of " + std::to_string(Le32(header + 8));
    return false;
  }
  const std::uint16_t folders = Le16(header + 26), flags = Le16(header + 30);
  std::size_t folderReserve = 0, dataReserve = 0;
  if (flags & 4) {
    unsigned char sizes[4];
    if (!in.Read(sizes, sizeof sizes) || !in.Skip(Le16(sizes))) {
      reason = "header cut short";
      return false;
    }
    folderReserve = sizes[2];
    dataReserve = sizes[3];
  }
  for (const std::uint16_t linked : {std::uint16_t{1}, std::uint16_t{2}}) {
    if ((flags & linked) && !(in.SkipText() && in.SkipText())) {
      reason = "header cut short";
      return false;
    }
  }
  struct Folder {
    std::uint32_t firstBlock;
    std::uint16_t blocks;
  };
  std::vector<Folder> list;
  for (std::uint16_t i = 0; i < folders; ++i) {
    unsigned char entry[8];
    if (!in.Read(entry, sizeof entry) || !in.Skip(folderReserve)) {
      reason = "folder table cut short";
      return false;
    }
    list.push_back({Le32(entry), Le16(entry + 4)});
  }
  std::vector<unsigned char> block;
  for (std::size_t f = 0; f < list.size(); ++f) {
    if (!in.Seek(list[f].firstBlock)) {
      reason = "folder outside the file";
      return false;
    }
    for (std::uint16_t b = 0; b < list[f].blocks; ++b) {
      unsigned char head[8];
      if (!in.Read(head, sizeof head) || !in.Skip(dataReserve)) {
        reason = "data block cut short";
        return false;
      }
      block.resize(Le16(head + 4));
      if (!in.Read(block.data(), block.size())) {
        reason = "data block cut short";
        return false;
      }
      const std::uint32_t stored = Le32(head);
      if (stored != 0 && Checksum(head + 4, 4, Checksum(block.data(), block.size(), 0)) != stored) {
        reason = "checksum of block " + std::to_string(b) + " of folder " + std::to_string(f) + " does not match";
        return false;
      }
    }
  }
  return true;
}
