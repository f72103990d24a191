/*
 * Builds the fixtures of the lumora tests and calls the upload object through its interface. The
 * address helpers split the text of UploadServerAddress, whose body differs by platform. The file
 * writers derive their bytes from the arguments alone, so a fixture is the same on each run, and
 * the call helpers turn optional texts into BSTRs and the result back into UTF-8.
 */
#include "lumora/test_support.h"

#include <fstream>
#include <random>

#include "platform/filesystem.h"

namespace lumora_testing {

std::string UploadServerHost() {
  const std::string address = UploadServerAddress();
  return address.substr(0, address.rfind(':'));
}

std::string UploadServerPort() {
  const std::string address = UploadServerAddress();
  // Without a server the address is empty and rfind gives npos; npos + 1 wraps to 0, so the port
  // comes out empty too.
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
  // Bitmap rows are padded to a multiple of four bytes: a width of 5 gives 15 colour bytes and a
  // stride of 16.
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

void WriteFilled(const std::string& path, std::uint64_t size, char byte) {
  std::ofstream file(platform::PathFromUtf8(path), std::ios::binary);
  // Written in blocks of 64 KiB, so a very large file needs no buffer of its own size: 150,000
  // bytes go out as 65,536, 65,536 and 18,928.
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
  // A failed call gets a text of its own, since a result code such as 50 also arrives as text,
  // with S_OK.
  if (object->ImageUp(a.get(), b.get(), c.get(), d.get(), e.get(), result.Receive()) != S_OK) return "<failed>";
  return platform::com::BstrToUtf8(result.get());
}

void CallSetValue(ILU* object, const std::optional<std::string>& key, const std::optional<std::string>& value) {
  platform::com::Bstr k = Make(key), v = Make(value);
  object->SetValue(k.get(), v.get());
}

}  // namespace lumora_testing
