/*
 * Builds the current user's log folder as UTF-8 text, creates it on disk, and only then converts
 * it to wide characters for the caller's buffer.
 */
#include "outside/basalt/basalt.h"

#include <cwchar>
#include <filesystem>
#include <system_error>

#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/text.h"

CCommPath* CCommPath::instance() {
  static CCommPath service;
  return &service;
}

int CCommPath::GetLogPathW(wchar_t* buffer, int capacity) const {
  if (!buffer || capacity <= 0) return 0;
  // Emptied first so that the failure returns below leave a terminated string.
  buffer[0] = L'\0';
  const auto data = platform::ApplicationDataFolder();
  if (!data) return 0;
  constexpr char sep = platform::kPathSeparator;
  const std::string folder = *data + sep + "ZENTU" + sep + "Log" + sep;
  std::error_code error;
  std::filesystem::create_directories(platform::PathFromUtf8(folder), error);
  if (error) return 0;
  const std::wstring wide = platform::text::Utf8ToWide(folder);
  // The size excludes the terminator: a 40-character path needs a capacity of 41.
  if (wide.size() >= static_cast<std::size_t>(capacity)) return 0;
  std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
  return 1;
}
