// Portable: parsing and editing INI text with the private-profile rules.
#include "platform/ini_document.h"

#include "platform/text.h"

namespace platform {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The result is a view into the caller's text, so it lives no longer than that. A line feed is not
// a blank here, as Parse splits on it.
std::string_view Trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The section name of a header line "[name]", or empty when the line is none.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the bracket is ignored: " [ A ] x" gives "A". "[]" gives a present but empty name,
  // so such a line still ends the section before it.
  return Trim(line.substr(1, close - 1));
}

}  // namespace

// Splits at each line feed and drops one carriage return before it. A final line end adds no empty
// line: "a\n" gives one line, "a\n\nb" gives three, and empty text none.
IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument document;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    document.m_lines.emplace_back(line);
    pos = end + 1;
  }
  return document;
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (const std::string& line : m_lines) {
    out += line;
    // Every line gets CRLF, including lines that were read with a bare line feed or a last one
    // without any.
    out += "\r\n";
  }
  return out;
}

std::size_t IniDocument::FindSection(std::string_view section) const {
  const std::string_view wanted = Trim(section);
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    const auto name = SectionName(m_lines[i]);
    // The first match wins, so a later section of the same name is never reached.
    if (name && text::EqualsIgnoreCase(*name, wanted)) return i;
  }
  return kNone;
}

std::size_t IniDocument::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < m_lines.size() && !SectionName(m_lines[i])) ++i;
  return i;
}

std::size_t IniDocument::FindKey(std::size_t header, std::string_view key) const {
  const std::string_view wanted = Trim(key);
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const std::string_view line = m_lines[i];
    const auto equals = line.find('=');
    // Lines without "=" are no keys and stay untouched.
    if (equals == std::string_view::npos) continue;
    if (text::EqualsIgnoreCase(Trim(line.substr(0, equals)), wanted)) return i;
  }
  return kNone;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  const std::size_t header = FindSection(section);
  if (header == kNone) return std::nullopt;
  const std::size_t index = FindKey(header, key);
  if (index == kNone) return std::nullopt;
  const std::string_view line = m_lines[index];
  // FindKey returns only lines with "=". The first one splits: "a=b=c" gives "b=c".
  std::string_view value = Trim(line.substr(line.find('=') + 1));
  // The size check keeps a lone quote from counting as both ends. Blanks inside the quotes
  // survive, as trimming came first.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(Trim(key)) + "=" + std::string(value);
  std::size_t header = FindSection(section);
  if (header == kNone) {
    // Puts one blank line before a new section, unless the document is empty or already ends in
    // one.
    if (!m_lines.empty() && !Trim(m_lines.back()).empty()) m_lines.emplace_back();
    m_lines.push_back("[" + std::string(Trim(section)) + "]");
    m_lines.push_back(std::move(line));
    return;
  }
  const std::size_t index = FindKey(header, key);
  if (index != kNone) {
    // Keep the stored spelling of the key, as the OS does.
    const std::string_view stored = m_lines[index];
    // The view points into the line being replaced; the new string is complete before the
    // assignment overwrites it.
    m_lines[index] = std::string(Trim(stored.substr(0, stored.find('=')))) + "=" + std::string(value);
    return;
  }
  // After the section's last non-blank line.
  std::size_t insertAt = SectionEnd(header);
  while (insertAt > header + 1 && Trim(m_lines[insertAt - 1]).empty()) --insertAt;
  // With "[A]", "k=1", "", "[B]" the section ends at 3 and the new line goes to 2, so the blank
  // line still precedes "[B]".
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

}  // namespace platform
