/*
 * Splits a picture's path into base and extension, and uses those parts to find an unused name for
 * a temporary file beside it. ClassifyImageFile must run first on the same UploadCall, because
 * MakeTempSuffix builds its candidates through TempFilePath from the texts stored there. A file
 * counts as present when it opens for reading.
 */
#include "lumora/image_files.h"

#include <cstdio>
#include <filesystem>

#include "platform/filesystem.h"
#include "platform/text.h"

namespace lumora {

int ClassifyImageFile(const std::string& path, UploadCall& call) {
  call.basePath.clear();
  call.extension.clear();
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || dot == 0) return kImageOther;
  call.basePath = path.substr(0, dot);
  call.extension = path.substr(dot);
  const std::string name = call.extension.substr(1);
  if (platform::text::EqualsIgnoreCase(name, "gif")) return kImageGif;
  if (platform::text::EqualsIgnoreCase(name, "jpg")) return kImageJpg;
  if (platform::text::EqualsIgnoreCase(name, "bmp")) return kImageBmp;
  return kImageOther;
}

std::int64_t GetFileSizeOf(const std::string& path) {
  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) return -1;
  // With an error_code, file_size reports failure without throwing, so the fclose below is still
  // reached.
  std::error_code error;
  const auto size = std::filesystem::file_size(platform::PathFromUtf8(path), error);
  std::fclose(file);
  return error ? -1 : static_cast<std::int64_t>(size);
}

std::string TempFilePath(const UploadCall& call, int type, const std::string& suffix) {
  return call.basePath + suffix + (type == kImageBmp ? std::string(".jpg") : call.extension);
}

namespace {

bool Readable(const std::string& path) {
  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

}  // namespace

bool MakeTempSuffix(const std::string& path, int type, UploadCall& call) {
  constexpr int kTries = 9000;  // as many as there are four-digit suffixes
  std::int64_t n = GetFileSizeOf(path);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    char suffix[32];
    // "%-4d": n = -1 gives "_999 ", every n from 0 up four digits.
    std::snprintf(suffix, sizeof suffix, "_%-4d", static_cast<int>(n % 9000 + 1000));
    call.suffix = suffix;
    if (!Readable(TempFilePath(call, type, call.suffix))) return true;
    // Integer division truncates towards zero, so -1, 0 and 1 do not move. A size of 50000 goes to
    // 87500, and the suffix from _6000 to _7500. The 2^60 bound below keeps 3 * n within 64 bits.
    const std::int64_t next = n + (3 * n) / 4;
    // Stuck at -1, 0 or 1, or about to outgrow 64 bits: walk on by one instead.
    n = (next == n || next > (std::int64_t{1} << 60)) ? n + 1 : next;
  }
  call.suffix.clear();
  return false;
}

void DeleteIfExists(const std::string& path) {
  if (!Readable(path)) return;
  std::error_code error;
  std::filesystem::remove(platform::PathFromUtf8(path), error);
}

}  // namespace lumora
