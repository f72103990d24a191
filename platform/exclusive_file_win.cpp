// Windows backend of exclusively held files: CreateFileW with share mode 0.
#include <windows.h>

#include "platform/exclusive_file.h"
#include "platform/win_text.h"

namespace platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

HANDLE OpenHeld(const std::string& path, DWORD access, DWORD disposition) {
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so callers must compare with
  // that.
  return CreateFileW(Wide(path).c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::unique_ptr<ExclusiveFile> ExclusiveFile::OpenExisting(const std::string& utf8Path) {
  const HANDLE file = OpenHeld(utf8Path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(reinterpret_cast<std::intptr_t>(file)));
}

std::unique_ptr<ExclusiveFile> ExclusiveFile::OpenForAppend(const std::string& utf8Path) {
  const HANDLE file = OpenHeld(utf8Path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(reinterpret_cast<std::intptr_t>(file)));
}

ExclusiveFile::~ExclusiveFile() { CloseHandle(AsHandle(m_handle)); }

bool ExclusiveFile::ReadAll(std::string& content) { return ReadTail(UINT64_MAX, content); }

std::optional<std::uint64_t> ExclusiveFile::Size() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(m_handle), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool ExclusiveFile::ReadTail(std::uint64_t maxBytes, std::string& content) {
  content.clear();
  const auto size = Size();
  if (!size) return false;
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(*size > maxBytes ? *size - maxBytes : 0);
  if (!SetFilePointerEx(AsHandle(m_handle), start, nullptr, FILE_BEGIN)) return false;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(AsHandle(m_handle), buffer, sizeof buffer, &read, nullptr)) return false;
    if (read == 0) return true;
    content.append(buffer, read);
  }
}

bool ExclusiveFile::Truncate() {
  // SetEndOfFile cuts at the file pointer, so the pointer has to be moved to 0 first.
  return SetFilePointer(AsHandle(m_handle), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         SetEndOfFile(AsHandle(m_handle));
}

bool ExclusiveFile::Append(std::string_view bytes) {
  LARGE_INTEGER zero{};
  // Needed on each call because ReadAll and Truncate move the same pointer.
  if (!SetFilePointerEx(AsHandle(m_handle), zero, nullptr, FILE_END)) return false;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(AsHandle(m_handle), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0)
      return false;
    // Drops only what was written, so a partial write goes on where it stopped; empty input skips
    // the loop and succeeds.
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace platform
