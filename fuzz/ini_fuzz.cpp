// libFuzzer target: arbitrary INI text. Written out and read again it says the same; a
// value that is set reads back as set (apart from the blanks and quotes the rules strip).
#include <cstdlib>

#include "platform/ini_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::IniDocument document = platform::IniDocument::Parse(text);
  const std::string once = document.Serialize();
  if (platform::IniDocument::Parse(once).Serialize() != once) std::abort();
  document.Set("USE_UCD", "WebServicsHost", "host:80");
  if (document.Get("use_ucd", "webservicshost") != "host:80") std::abort();
  if (platform::IniDocument::Parse(document.Serialize()).Get("USE_UCD", "WebServicsHost") != "host:80") std::abort();
  return 0;
}
