#include "bench/lumora_photo.h"

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

namespace lumora_bench {

namespace {

// The pictures' folder, removed when the process ends.
struct Folder {
  std::filesystem::path path;
  Folder() : path(std::filesystem::temp_directory_path() / ("lumora-bench-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

const Folder& TheFolder() {
  static const Folder folder;
  return folder;
}

// Writes a JPEG a row at a time (never the whole picture in memory); row(y, rgb)
// fills one row.
void WriteJpeg(const std::string& path, int width, int height, int quality,
               const std::function<void(int, unsigned char*)>& row) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    row(y, rgb.data());
    JSAMPROW rows[1] = {rgb.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
}

}  // namespace

std::string FolderPath(const std::string& name) { return (TheFolder().path / name).string(); }

const std::string& PhotoPath() {
  static const std::string path = [] {
    const std::string file = FolderPath("photo.jpg");
    const int width = 6000, height = 4000;
    std::mt19937 random(7);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    WriteJpeg(file, width, height, 92, [&](int y, unsigned char* rgb) {
      for (int x = 0; x < width; ++x) {
        unsigned char* p = rgb + static_cast<std::size_t>(x) * 3;
        const float wave = 40.0f * std::sin(x * 0.013f) * std::cos(y * 0.009f);
        const float base[3] = {90.0f + 100.0f * x / width, 120.0f + 60.0f * y / height, 160.0f - 80.0f * x / width};
        for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::clamp(base[c] + wave + grain(random), 0.0f, 255.0f));
      }
    });
    return file;
  }();
  return path;
}

const std::string& HugeJpegPath() {
  static const std::string path = [] {
    const std::string file = FolderPath("huge.jpg");
    const int size = 16384;
    WriteJpeg(file, size, size, 50, [&](int y, unsigned char* rgb) {
      for (int x = 0; x < size; ++x) {
        unsigned char* p = rgb + static_cast<std::size_t>(x) * 3;
        const float wave = 30.0f * std::sin(x * 0.002f) * std::cos(y * 0.003f);
        p[0] = static_cast<unsigned char>(100 + wave + 60.0f * x / size);
        p[1] = static_cast<unsigned char>(120 + wave);
        p[2] = static_cast<unsigned char>(140 - wave + 60.0f * y / size);
      }
    });
    return file;
  }();
  return path;
}

const std::string& HugeClaimPath() {
  static const std::string path = [] {
    const std::string file = FolderPath("claim.jpg");
    std::filesystem::copy_file(HugeJpegPath(), file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(file, 300000);
    return file;
  }();
  return path;
}

}  // namespace lumora_bench
