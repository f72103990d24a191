/*
 * Synthesizes an RGB picture in memory, compresses it with TurboJPEG and writes it to a randomly
 * named temporary folder. A function-local static does this on the first call and hands later
 * callers the same path; its destructor removes the folder at normal exit, so the path must not be
 * used after that.
 */
#include "bench/lumora_photo.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace lumora_bench {

namespace {

// The photo's folder, removed when the process ends.
struct PhotoFolder {
  std::filesystem::path folder;
  std::string file;
  ~PhotoFolder() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
};

}  // namespace

const std::string& PhotoPath() {
  static const PhotoFolder photo = [] {
    const int width = 6000, height = 4000;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 random(7);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        const float wave = 40.0f * std::sin(x * 0.013f) * std::cos(y * 0.009f);
        const float base[3] = {90.0f + 100.0f * x / width, 120.0f + 60.0f * y / height, 160.0f - 80.0f * x / width};
        // Without the clamp, bright pixels could leave the byte range: red reaches 190 at the
        // right edge, plus 40 of wave, leaving 25 for grain.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::clamp(base[c] + wave + grain(random), 0.0f, 255.0f));
      }
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 92, 0);
    const auto folder = std::filesystem::temp_directory_path() / ("lumora-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "photo.jpg").string();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(jpeg, 1, size, out);
    std::fclose(out);
    tjFree(jpeg);
    tjDestroy(compressor);
    // Returned as an unnamed temporary, this is built directly in photo; destroying a separate
    // copy would already delete the folder.
    return PhotoFolder{folder, file};
  }();
  return photo.file;
}

}  // namespace lumora_bench
