#include "update/engine/version_answer.h"

#include "platform/text.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The value of a line: after its first ":", without the blanks around it and the line
// end. (A blank after the colon is a slip of the hand: " 3.6.0.1" compared as version 0
// would make every installation look up to date.)
std::string ValueAfterFirstColon(std::string_view line) {
  line.remove_prefix(line.find(':') + 1);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

bool CVersionAnswerReader::Refuse(std::string reason) {
  m_error = std::move(reason);
  m_pending.clear();
  return false;
}

bool CVersionAnswerReader::ApplyLine(std::string_view bytes) {
  // A mark written by an editor in front of the first key is no part of it.
  if (++m_lineNumber == 1 && bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  const auto line = platform::text::FromCodePage(platform::text::kCodePageGbk, bytes, true);
  if (!line) return Refuse("line " + std::to_string(m_lineNumber) + " is not GBK text");
  // The first key the line contains, anywhere in it, takes the line.
  const struct {
    const char* key;
    std::string* member;
    bool isVersion;
  } keys[] = {{"selfUpdate:", &m_answer.updaterVersion, true},
              {"im:", &m_answer.version, true},
              {"DisplayVersion:", &m_answer.displayVersion, false},
              {"token:", &m_answer.token, false}};
  for (const auto& [key, member, isVersion] : keys) {
    if (line->find(key) == std::string::npos) continue;
    std::string value = ValueAfterFirstColon(*line);
    if (isVersion && platform::text::Utf16Length(value) > kVersionTextMaxChars)
      return Refuse("the version on line " + std::to_string(m_lineNumber) + " is longer than " +
                    std::to_string(kVersionTextMaxChars) + " characters");
    *member = std::move(value);
    break;
  }
  return true;
}

bool CVersionAnswerReader::Feed(std::string_view bytes) {
  if (!m_error.empty()) return false;
  if (bytes.size() > kVersionAnswerMaxBytes - m_total)
    return Refuse("the answer is longer than " + std::to_string(kVersionAnswerMaxBytes) + " bytes");
  m_total += bytes.size();
  // Every byte is looked at once: a line waits in m_pending only until its line feed.
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    if (take > kVersionAnswerMaxLineBytes - m_pending.size())
      return Refuse("line " + std::to_string(m_lineNumber + 1) + " is longer than " +
                    std::to_string(kVersionAnswerMaxLineBytes) + " bytes");
    const std::string_view piece = bytes.substr(0, take);
    bytes.remove_prefix(take);
    if (end == std::string_view::npos) {
      m_pending.append(piece);
    } else if (m_pending.empty()) {
      if (!ApplyLine(piece)) return false;
    } else {
      m_pending.append(piece);
      const std::string line = std::move(m_pending);
      m_pending.clear();
      if (!ApplyLine(line)) return false;
    }
  }
  return true;
}

bool CVersionAnswerReader::Finish() {
  if (!m_error.empty()) return false;
  if (m_pending.empty()) return true;
  const std::string line = std::move(m_pending);
  m_pending.clear();
  return ApplyLine(line);
}
