#include "update/engine/data_file.h"

#include <algorithm>

#include "platform/text.h"

namespace {

template <std::size_t N>
std::string ReadField(const char16_t (&field)[N]) {
  // Stops at N too, since a record filled from raw bytes may have no terminator.
  std::size_t length = 0;
  while (length < N && field[length] != 0) ++length;
  return platform::text::Utf16ToUtf8(std::u16string_view(field, length));
}

template <std::size_t N>
void WriteField(char16_t (&field)[N], std::string_view utf8) {
  const std::u16string wide = platform::text::Utf8ToUtf16(platform::text::TruncateUtf16(utf8, N - 1));
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy(wide.begin(), wide.end(), field);
}

}  // namespace

std::string CDataFile::Name() const { return ReadField(m_name); }
std::string CDataFile::Version() const { return ReadField(m_version); }
void CDataFile::SetName(std::string_view utf8) { WriteField(m_name, utf8); }
void CDataFile::SetVersion(std::string_view utf8) { WriteField(m_version, utf8); }
