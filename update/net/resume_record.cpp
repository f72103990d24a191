#include "update/net/resume_record.h"

#include <charconv>

#include "platform/filesystem.h"

namespace {

bool ParseNumber(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Header values come from the server: nothing that would break a line of the record.
bool IsOneLine(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

}  // namespace

std::string ResumeRecord::Validator() const { return !entityTag.empty() ? entityTag : lastModified; }

std::string ResumeRecord::Encode() const {
  return "length:" + std::to_string(length) + "\n" + "etag:" + entityTag + "\n" + "last-modified:" + lastModified +
         "\n";
}

std::optional<ResumeRecord> ResumeRecord::Decode(const std::string& text) {
  ResumeRecord record;
  bool haveLength = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return std::nullopt;  // a torn last line
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const auto colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, colon), value = line.substr(colon + 1);
    if (key == "length") {
      if (!ParseNumber(value, record.length)) return std::nullopt;
      haveLength = true;
    } else if (key == "etag") {
      record.entityTag = value;
    } else if (key == "last-modified") {
      record.lastModified = value;
    }
  }
  if (!haveLength || record.length == 0) return std::nullopt;
  return record;
}

bool ResumeRecord::Save(const std::string& path, const ResumeRecord& record) {
  if (!IsOneLine(record.entityTag) || !IsOneLine(record.lastModified)) return false;
  return platform::WriteFileAtomically(path, record.Encode());
}

std::optional<ResumeRecord> ResumeRecord::Load(const std::string& path) {
  std::string text;
  if (!platform::ReadWholeFile(path, text) || text.size() > 4096) return std::nullopt;
  return Decode(text);
}

bool ParseContentRange(const std::string& value, std::uint64_t& first, std::uint64_t& last, std::uint64_t& total) {
  const std::string_view text(value);
  if (text.substr(0, 6) != "bytes ") return false;
  const auto dash = text.find('-', 6), slash = text.find('/', 6);
  if (dash == std::string::npos || slash == std::string::npos || dash > slash) return false;
  return ParseNumber(text.substr(6, dash - 6), first) && ParseNumber(text.substr(dash + 1, slash - dash - 1), last) &&
         ParseNumber(text.substr(slash + 1), total) && first <= last && last < total;
}
