#include "testing/lumora_test_support.h"

#include <cstdio>
#include <fstream>
#include <random>

#include "platform/filesystem.h"
#include "testing/png_file.h"

namespace lumora_testing {

std::string UploadServerHost() {
  const std::string address = UploadServerAddress();
  return address.substr(0, address.rfind(':'));
}

std::string UploadServerPort() {
  const std::string address = UploadServerAddress();
  return address.substr(address.rfind(':') + 1);
}

namespace {

void Put16(std::string& out, std::uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8); }
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

void WriteNoiseBmp(const std::string& path, int width, int height, std::uint32_t seed, std::size_t padTo) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t pixels = stride * static_cast<std::uint32_t>(height);
  std::string out = "BM";
  Put32(out, 54 + pixels);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);
  Put16(out, 24);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  std::mt19937 random(seed);
  std::string row(stride, '\0');
  for (int y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width) * 3; ++x) row[x] = static_cast<char>(random() & 0xFF);
    out += row;
  }
  if (out.size() < padTo) out.resize(padTo, '\0');
  std::ofstream(platform::PathFromUtf8(path), std::ios::binary) << out;
}

std::string DamagedGif(int width, int height, std::size_t padTo) {
  std::string out = "GIF89a";
  Put16(out, static_cast<std::uint32_t>(width));
  Put16(out, static_cast<std::uint32_t>(height));
  out += "\xF7";              // a global colour table of 256 entries
  out += std::string(2, '\0');
  for (int i = 0; i < 256; ++i) out += std::string(3, static_cast<char>(i));
  out += ',';
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(width));
  Put16(out, static_cast<std::uint32_t>(height));
  out += '\0';
  // Code size 8: the first 9-bit code is 511, which no table holds yet.
  out += std::string("\x08\x02\xFF\xFF\x00;", 6);
  if (out.size() < padTo) out.resize(padTo, '\0');
  return out;
}

void WriteNoisePng(const std::string& path, int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (auto& byte : rgb) byte = static_cast<std::uint8_t>(random() & 0xFF);
  testing_support::WritePng(path, width, height, rgb);
}

void WriteNoiseTiff(const std::string& path, int width, int height, std::uint32_t seed) {
  const std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  constexpr std::uint32_t kEntries = 9, kBitsAt = 8 + 2 + kEntries * 12 + 4, kPixelsAt = kBitsAt + 6;
  std::string out = "II*";
  out += '\0';
  Put32(out, 8);
  Put16(out, kEntries);
  auto entry = [&out](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
    Put16(out, tag), Put16(out, type), Put32(out, count), Put32(out, value);
  };
  constexpr std::uint32_t kShort = 3, kLong = 4;
  entry(256, kLong, 1, w);                   // width
  entry(257, kLong, 1, h);                   // height
  entry(258, kShort, 3, kBitsAt);            // 8 bits per sample, at kBitsAt
  entry(259, kShort, 1, 1);                  // no compression
  entry(262, kShort, 1, 2);                  // RGB
  entry(273, kLong, 1, kPixelsAt);           // the strip
  entry(277, kShort, 1, 3);                  // samples per pixel
  entry(278, kLong, 1, h);                   // rows per strip
  entry(279, kLong, 1, w * h * 3);           // the strip's size
  Put32(out, 0);                             // no further page
  Put16(out, 8), Put16(out, 8), Put16(out, 8);
  std::mt19937 random(seed);
  for (std::uint32_t i = 0; i < w * h * 3; ++i) out += static_cast<char>(random() & 0xFF);
  std::ofstream(platform::PathFromUtf8(path), std::ios::binary) << out;
}

std::string ReadFile(const std::string& path) {
  std::string content;
  return platform::ReadWholeFile(path, content) ? content : std::string();
}

std::string Fnv1aText(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

void WriteFilled(const std::string& path, std::uint64_t size, char byte) {
  std::ofstream file(platform::PathFromUtf8(path), std::ios::binary);
  const std::string block(1 << 16, byte);
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    file.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

namespace {

platform::com::Bstr Make(const std::optional<std::string>& text) {
  return text ? platform::com::Bstr(platform::com::AllocBstr(*text)) : platform::com::Bstr();
}

}  // namespace

std::string CallImageUp(ILU* object, const std::optional<std::string>& server, const std::optional<std::string>& port,
                        const std::optional<std::string>& path, const std::optional<std::string>& picture,
                        const std::optional<std::string>& partName) {
  platform::com::Bstr a = Make(server), b = Make(port), c = Make(path), d = Make(picture), e = Make(partName);
  platform::com::Bstr result;
  if (object->ImageUp(a.get(), b.get(), c.get(), d.get(), e.get(), result.Receive()) != S_OK) return "<failed>";
  return platform::com::BstrToUtf8(result.get());
}

void CallSetValue(ILU* object, const std::optional<std::string>& key, const std::optional<std::string>& value) {
  platform::com::Bstr k = Make(key), v = Make(value);
  object->SetValue(k.get(), v.get());
}

}  // namespace lumora_testing
