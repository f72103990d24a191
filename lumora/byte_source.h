// The bytes of a picture as its decoders read them: a position, reads from it, and
// moves to any offset. A file (read in place, never into memory whole) or bytes in
// memory (the fuzz targets and tests).
//
// Belongs to one decoder at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace lumora {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes from the position on: the count, 0 at the end or on an error.
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
  // Moves to an absolute offset; false beyond the end.
  virtual bool Seek(std::uint64_t offset) = 0;
  virtual std::uint64_t Position() const = 0;
  virtual std::uint64_t Size() const = 0;
};

class FileSource final : public ByteSource {
 public:
  // The file open for reading until the source goes; null when it cannot be opened.
  static std::unique_ptr<FileSource> Open(const std::string& utf8Path);
  std::size_t Read(void* buffer, std::size_t size) override;
  bool Seek(std::uint64_t offset) override;
  std::uint64_t Position() const override { return m_position; }
  std::uint64_t Size() const override { return m_size; }

 private:
  FileSource(std::ifstream file, std::uint64_t size) : m_file(std::move(file)), m_size(size) {}
  std::ifstream m_file;
  std::uint64_t m_size;
  std::uint64_t m_position = 0;
};

class MemorySource final : public ByteSource {
 public:
  // The bytes must outlive the source.
  MemorySource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::size_t Read(void* buffer, std::size_t size) override;
  bool Seek(std::uint64_t offset) override;
  std::uint64_t Position() const override { return m_position; }
  std::uint64_t Size() const override { return m_size; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_position = 0;
};

}  // namespace lumora
