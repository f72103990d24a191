/*
 * Turns the text of the failed-report file back into events. ParseFailedReports cuts the content
 * into lines, takes the values it needs with ValueAfter and converts the type with DecimalOf, so
 * events come out in file order. The user text and key in a line are not carried over.
 */
#include "quorbit/failed_reports.h"

#include <climits>
#include <cstdint>

namespace {

// The text after the first occurrence of a marker up to the next "&" or the line's end.
std::string_view ValueAfter(std::string_view line, std::string_view marker) {
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = line.substr(at + marker.size());
  return rest.substr(0, rest.find('&'));
}

// The C run-time's integer read: blanks, a sign, digits; 0 without digits; clamped.
int DecimalOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps a long run of digits from overflowing the 64-bit value: 99999999999
    // stops at 9999999999 and is clamped to 2147483647. The + 1 leaves room for the digits of
    // INT_MIN.
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

std::vector<QobEvent> ParseFailedReports(std::string_view content) {
  std::vector<QobEvent> events;
  while (!content.empty()) {
    const auto end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // The last line may lack a line feed. npos + 1 would wrap to 0 and hand back the same content
    // for ever.
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("SendError") == std::string_view::npos) continue;
    if (ValueAfter(line, "?ID=").empty()) continue;
    QobEvent event;
    event.type = DecimalOf(ValueAfter(line, "&type="));
    event.action = ValueAfter(line, "&action=");
    event.timestamp = ValueAfter(line, "&timestamp=");
    events.push_back(std::move(event));
  }
  return events;
}
