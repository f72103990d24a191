#include "testing/avi_file.h"

#include <fstream>

namespace testing_support {
namespace {

// Little-endian RIFF writing into a byte string; sizes are patched once known.
class Riff {
 public:
  void FourCc(const char* code) { m_bytes.append(code, 4); }
  void U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) m_bytes.push_back(static_cast<char>(value >> shift));
  }
  void U16(std::uint16_t value) {
    m_bytes.push_back(static_cast<char>(value));
    m_bytes.push_back(static_cast<char>(value >> 8));
  }
  void Bytes(const std::vector<std::uint8_t>& data) { m_bytes.append(data.begin(), data.end()); }
  // Starts a chunk (or a list, with its type); returns where its size goes.
  std::size_t Open(const char* code, const char* listType = nullptr) {
    FourCc(code);
    const std::size_t at = m_bytes.size();
    U32(0);
    if (listType) FourCc(listType);
    return at;
  }
  void Close(std::size_t at) {
    const auto size = static_cast<std::uint32_t>(m_bytes.size() - at - 4);
    for (int i = 0; i < 4; ++i) m_bytes[at + i] = static_cast<char>(size >> (8 * i));
    if (m_bytes.size() % 2) m_bytes.push_back('\0');
  }
  std::size_t Size() const { return m_bytes.size(); }
  const std::string& Data() const { return m_bytes; }

 private:
  std::string m_bytes;
};

}  // namespace

std::vector<std::uint8_t> AviVideo::Frame(std::uint32_t number) const {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(FrameBytes()));
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + number * 13);
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(number >> (8 * i));
  return frame;
}

std::uint32_t AviVideo::NumberOf(const std::uint8_t* frame) {
  return frame[0] | (frame[1] << 8) | (frame[2] << 16) | (static_cast<std::uint32_t>(frame[3]) << 24);
}

bool WriteAvi(const std::string& path, const AviVideo& video) {
  const auto frameBytes = static_cast<std::uint32_t>(video.FrameBytes());
  Riff riff;
  const std::size_t file = riff.Open("RIFF", "AVI ");
  const std::size_t headers = riff.Open("LIST", "hdrl");
  const std::size_t main = riff.Open("avih");
  riff.U32(1000000 / video.framesPerSecond);             // microseconds per frame
  riff.U32(frameBytes * video.framesPerSecond);          // bytes per second
  riff.U32(0);                                           // padding granularity
  riff.U32(0x10);                                        // has an index
  riff.U32(video.frames);
  riff.U32(0);                                           // initial frames
  riff.U32(1);                                           // streams
  riff.U32(frameBytes);                                  // suggested buffer size
  riff.U32(video.width);
  riff.U32(video.height);
  for (int i = 0; i < 4; ++i) riff.U32(0);
  riff.Close(main);
  const std::size_t stream = riff.Open("LIST", "strl");
  const std::size_t streamHeader = riff.Open("strh");
  riff.FourCc("vids");
  riff.FourCc("DIB ");
  riff.U32(0);                                           // flags
  riff.U16(0);                                           // priority
  riff.U16(0);                                           // language
  riff.U32(0);                                           // initial frames
  riff.U32(1);                                           // scale
  riff.U32(video.framesPerSecond);                       // rate
  riff.U32(0);                                           // start
  riff.U32(video.frames);                                // length
  riff.U32(frameBytes);                                  // suggested buffer size
  riff.U32(0xFFFFFFFF);                                  // quality: default
  riff.U32(0);                                           // sample size: varies
  riff.U16(0);
  riff.U16(0);
  riff.U16(static_cast<std::uint16_t>(video.width));
  riff.U16(static_cast<std::uint16_t>(video.height));
  riff.Close(streamHeader);
  const std::size_t format = riff.Open("strf");          // BITMAPINFOHEADER
  riff.U32(40);
  riff.U32(video.width);
  riff.U32(video.height);                                // positive: bottom-up rows
  riff.U16(1);
  riff.U16(24);
  riff.U32(0);                                           // BI_RGB
  riff.U32(frameBytes);
  for (int i = 0; i < 4; ++i) riff.U32(0);
  riff.Close(format);
  riff.Close(stream);
  riff.Close(headers);
  const std::size_t movie = riff.Open("LIST", "movi");
  const std::size_t movieStart = movie + 4;              // offsets count from "movi"
  std::vector<std::uint32_t> offsets;
  for (int number = 0; number < video.frames; ++number) {
    offsets.push_back(static_cast<std::uint32_t>(riff.Size() - movieStart));
    const std::size_t chunk = riff.Open("00db");
    riff.Bytes(video.Frame(static_cast<std::uint32_t>(number)));
    riff.Close(chunk);
  }
  riff.Close(movie);
  const std::size_t index = riff.Open("idx1");
  for (const std::uint32_t offset : offsets) {
    riff.FourCc("00db");
    riff.U32(0x10);                                      // key frame
    riff.U32(offset);
    riff.U32(frameBytes);
  }
  riff.Close(index);
  riff.Close(file);
  std::ofstream out(path, std::ios::binary);
  out.write(riff.Data().data(), static_cast<std::streamsize>(riff.Data().size()));
  return static_cast<bool>(out);
}

}  // namespace testing_support
