/*
 * Gives decoders one way to read from a file or from memory, with the size fixed when the source
 * is made. Both kinds clamp reads to that size and refuse seeks past it, while an offset equal to
 * the size is allowed and the next read returns 0.
 */
#include "lumora/byte_source.h"

#include <algorithm>
#include <cstring>

#include "platform/filesystem.h"

namespace lumora {

std::unique_ptr<FileSource> FileSource::Open(const std::string& utf8Path) {
  const auto path = platform::PathFromUtf8(utf8Path);
  std::ifstream file(path, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!file || error) return nullptr;
  return std::unique_ptr<FileSource>(new FileSource(std::move(file), static_cast<std::uint64_t>(size)));
}

std::size_t FileSource::Read(void* buffer, std::size_t size) {
  // The inner min keeps the unsigned subtraction from wrapping if the position were ever past the
  // size.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - std::min(m_position, m_size)));
  if (wanted == 0) return 0;
  m_file.read(static_cast<char*>(buffer), static_cast<std::streamsize>(wanted));
  const auto n = static_cast<std::size_t>(m_file.gcount());
  if (!m_file) m_file.clear();  // a short read: the file shrank; the next read tells again
  m_position += n;
  return n;
}

bool FileSource::Seek(std::uint64_t offset) {
  if (offset > m_size) return false;
  // Reading straight on, row after row, needs no stream seek.
  if (offset == m_position) return true;
  m_file.clear();
  if (!m_file.seekg(static_cast<std::streamoff>(offset))) return false;
  m_position = offset;
  return true;
}

std::size_t MemorySource::Read(void* buffer, std::size_t size) {
  // Cannot wrap: Seek refuses offsets past the size and Read advances by no more than what is
  // left.
  const std::size_t n = std::min(size, m_size - m_position);
  if (n > 0) std::memcpy(buffer, m_data + m_position, n);
  m_position += n;
  return n;
}

bool MemorySource::Seek(std::uint64_t offset) {
  if (offset > m_size) return false;
  m_position = static_cast<std::size_t>(offset);
  return true;
}

}  // namespace lumora
