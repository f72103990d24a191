#include "update/ui/terminal_text.h"

namespace {

// One step through the text: a code point, or an escape sequence (codePoint 0).
struct Step {
  std::size_t length;
  char32_t codePoint;
  bool escape;
};

Step Next(const std::string& s, std::size_t at) {
  const auto byte = static_cast<unsigned char>(s[at]);
  if (byte == 0x1b && at + 1 < s.size() && s[at + 1] == '[') {
    std::size_t end = at + 2;
    while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7e)) ++end;
    return {end < s.size() ? end - at + 1 : s.size() - at, 0, true};
  }
  std::size_t length = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
  if (at + length > s.size()) length = 1;
  char32_t cp = length == 1 ? byte : byte & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3f);
  return {length, cp, false};
}

}  // namespace

int CellWidth(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return 0;
  if ((c >= 0x300 && c <= 0x36f) || c == 0x200b || (c >= 0xfe00 && c <= 0xfe0f)) return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0x303e) || (c >= 0x3041 && c <= 0x33ff) ||
                    (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xa000 && c <= 0xa4cf) ||
                    (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) ||
                    (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f) ||
                    (c >= 0x20000 && c <= 0x3fffd);
  return wide ? 2 : 1;
}

int CellsOf(const std::string& utf8) {
  int cells = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const Step step = Next(utf8, at);
    if (!step.escape) cells += CellWidth(step.codePoint);
    at += step.length;
  }
  return cells;
}

std::vector<std::string> WrapToCells(const std::string& utf8, int columns) {
  std::vector<std::string> rows(1);
  if (columns <= 0) {
    rows.front() = utf8;
    return rows;
  }
  int used = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const Step step = Next(utf8, at);
    const int width = step.escape ? 0 : CellWidth(step.codePoint);
    if (used + width > columns && used > 0) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().append(utf8, at, step.length);
    used += width;
    at += step.length;
  }
  return rows;
}
