// Portable half of the file-system helpers.
#include "platform/filesystem.h"

#include <memory>
#include <system_error>

namespace platform {

// The bytes go through a u8string because std::filesystem takes char8_t text as UTF-8, while a
// plain char string would be read in the active code page on Windows.
std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool ReadWholeFile(const std::string& utf8Path, std::string& content) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenFile(utf8Path, "rb"), &std::fclose);
  if (!file) return false;
  // Cleared only after the open succeeded, so a missing file leaves the caller's content as it
  // was, while a read error leaves the part read so far.
  content.clear();
  char buffer[16384];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    content.append(buffer, n);
    // A short count means the end or an error, which ferror then tells apart: 40000 bytes come as
    // 16384, 16384 and 7232.
    if (n < sizeof buffer) break;
  }
  return std::ferror(file.get()) == 0;
}

bool WriteFileAtomically(const std::string& utf8Path, std::string_view content) {
  const std::string temporary = utf8Path + ".tmp";
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenFile(temporary, "wb"), &std::fclose);
    if (!file) return false;
    if (std::fwrite(content.data(), 1, content.size(), file.get()) != content.size() ||
        std::fflush(file.get()) != 0) {
      // Closed before the removal, since Windows refuses to delete a file that is open through
      // such a stream.
      file.reset();
      std::error_code ignored;
      std::filesystem::remove(PathFromUtf8(temporary), ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(PathFromUtf8(temporary), PathFromUtf8(utf8Path), error);
  return !error;
}

}  // namespace platform
