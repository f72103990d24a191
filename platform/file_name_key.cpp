#include "platform/file_name_key.h"

namespace platform {

void FileNameKey(std::string_view name, std::string& key, FileNameRules rules) {
  key.clear();
  const bool windowsNames = rules == FileNameRules::kWindows || detail::FileNamesIgnoreCase();
  bool needsFold = false;
  while (!name.empty()) {
    const std::size_t end = name.find_first_of("\\/");
    std::string_view part = name.substr(0, end);
    name.remove_prefix(end == std::string_view::npos ? name.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (windowsNames && part != "..")
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
    if (part.empty()) continue;
    if (!key.empty()) key += '\\';
    for (const char c : part) {
      if (windowsNames && c >= 'a' && c <= 'z') {
        key += static_cast<char>(c - 'a' + 'A');
        continue;
      }
      needsFold = needsFold || static_cast<unsigned char>(c) >= 0x80;
      key += c;
    }
  }
  // Beyond ASCII the system's own mapping decides.
  if (windowsNames && needsFold) detail::FoldFileNameCase(key);
}

std::string FileNameKey(std::string_view relativeUtf8, FileNameRules rules) {
  std::string key;
  FileNameKey(relativeUtf8, key, rules);
  return key;
}

}  // namespace platform
