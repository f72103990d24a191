// Test-only: an uncompressed RGB24 AVI file (one video stream, bottom-up rows padded to
// 4 bytes, an index), as a camera or an editor writes it, for the system's AVI splitter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct AviVideo {
  int width = 32;
  int height = 24;
  int framesPerSecond = 25;
  int frames = 50;

  int Stride() const { return (width * 3 + 3) & ~3; }
  int FrameBytes() const { return Stride() * height; }
  // The bytes of one frame, different in every frame; its first 4 bytes carry the number.
  std::vector<std::uint8_t> Frame(std::uint32_t number) const;
  // The frame number that Frame wrote into these bytes.
  static std::uint32_t NumberOf(const std::uint8_t* frame);
};

// Writes the file; false when it cannot.
bool WriteAvi(const std::string& path, const AviVideo& video);

}  // namespace testing_support
