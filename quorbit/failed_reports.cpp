#include "quorbit/failed_reports.h"

#include <climits>
#include <cstdint>

namespace {

bool Escaped(unsigned char byte) { return byte <= 0x20 || byte >= 0x7F || byte == '%' || byte == '&'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value after a marker up to the next "&" or the line's end.
std::string_view ValueAt(std::string_view line, std::size_t marker, std::size_t markerSize) {
  const std::string_view rest = line.substr(marker + markerSize);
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

std::string EscapeCacheValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (Escaped(byte)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeCacheValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<FailedReport> ParseFailedReports(std::string_view content, std::size_t* malformed) {
  std::vector<FailedReport> reports;
  if (malformed) *malformed = 0;
  while (!content.empty()) {
    const auto end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool waiting = line.substr(0, kQobWaitingPrefix.size()) == kQobWaitingPrefix;
    if (!waiting && line.substr(0, kQobFailedPrefix.size()) != kQobFailedPrefix) continue;

    const auto idAt = line.find("?ID=");
    const auto timestampAt = line.rfind("&timestamp=");
    const auto actionAt = line.rfind("&action=", timestampAt);
    const auto typeAt = actionAt == std::string_view::npos ? actionAt : line.rfind("&type=", actionAt);
    FailedReport report;
    report.waiting = waiting;
    if (idAt != std::string_view::npos) report.id = UnescapeCacheValue(ValueAt(line, idAt, 4));
    if (!waiting && report.id.empty()) continue;
    const bool ordered = typeAt != std::string_view::npos && (idAt == std::string_view::npos || idAt < typeAt) &&
                         (timestampAt == std::string_view::npos || actionAt < timestampAt);
    report.event.action = ordered ? ValueAt(line, actionAt, 8) : std::string_view();
    if (report.event.action.empty()) {
      if (malformed) ++*malformed;
      continue;
    }
    report.event.type = DecimalOf(ValueAt(line, typeAt, 6));
    if (timestampAt != std::string_view::npos) report.event.timestamp = ValueAt(line, timestampAt, 11);
    reports.push_back(std::move(report));
  }
  return reports;
}
