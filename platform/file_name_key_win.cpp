// Windows backend of the file-name key: the system's upper-case mapping, as the file
// system compares names.
#include <windows.h>

#include "platform/file_name_key.h"
#include "platform/text.h"

namespace platform::detail {

bool FileNamesIgnoreCase() { return true; }

void FoldFileNameCase(std::string& utf8) {
  std::u16string wide = text::Utf8ToUtf16(utf8);
  if (wide.empty()) return;
  CharUpperBuffW(reinterpret_cast<wchar_t*>(wide.data()), static_cast<DWORD>(wide.size()));
  utf8 = text::Utf16ToUtf8(wide);
}

}  // namespace platform::detail
