// A file held without sharing, as the OS's share mode 0 holds it: while it is open
// here, every other exclusive open of it fails at once. Windows: CreateFileW with no
// share flags, which holds off every other opener. Linux: a non-blocking exclusive
// flock on the file itself, which every exclusive opener takes (programs that do not
// ask are not held off).
//
// An object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class ExclusiveFile {
 public:
  // An existing file, for reading and writing. Null when it is missing or held.
  static std::unique_ptr<ExclusiveFile> OpenExisting(const std::string& utf8Path);
  // For writing at its end (and reading): created when missing, never truncated. Null
  // when held.
  static std::unique_ptr<ExclusiveFile> OpenForAppend(const std::string& utf8Path);
  ~ExclusiveFile();  // closes, which lets go
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // The whole content, from the start.
  bool ReadAll(std::string& content);
  // The last maxBytes bytes (all of them in a smaller file): a big file costs no more.
  bool ReadTail(std::uint64_t maxBytes, std::string& content);
  std::optional<std::uint64_t> Size();
  // Cuts the file to length 0.
  bool Truncate();
  // Writes the bytes at the file's end.
  bool Append(std::string_view bytes);

 private:
  explicit ExclusiveFile(std::intptr_t handle) : m_handle(handle) {}
  std::intptr_t m_handle;  // Linux: the descriptor; Windows: the HANDLE
};

}  // namespace platform
