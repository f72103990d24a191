// libFuzzer target: the statistics library's failed-report file, as it is read back
// when the library starts: bytes in the ANSI code page (GBK here, a multi-byte one),
// converted, parsed into reports, and each report's object path built again.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "quorbit/failed_reports.h"
#include "quorbit/qob_reporter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::text::SetAnsiCodePage(platform::text::kCodePageGbk);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto text = platform::text::FromCodePage(platform::text::AnsiCodePage(), bytes, false);
  const std::string content = text ? *text : std::string(bytes);
  const auto reports = ParseFailedReports(content);
  std::size_t lines = 1;
  for (const char c : content) lines += c == '\n';
  if (reports.size() > lines) __builtin_trap();
  QobConfig config;
  config.reportPath = "/im/update/stat";
  for (const FailedReport& report : reports) {
    const QobEvent& event = report.event;
    // A value never reaches past its own field or line.
    for (const std::string* value : {&event.action, &event.timestamp, &report.id})
      if (value->find_first_of("&\n") != std::string::npos) __builtin_trap();
    if (QobObjectPath(config, "u7", event).find("&action=" + event.action + "&timestamp=") == std::string::npos)
      __builtin_trap();
    // An ID survives a write and a read back unchanged.
    if (UnescapeCacheValue(EscapeCacheValue(report.id)) != report.id) __builtin_trap();
  }
  return 0;
}
