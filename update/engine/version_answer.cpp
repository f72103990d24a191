#include "update/engine/version_answer.h"

#include "platform/text.h"

namespace {

// The value of a line: after its first ":", trailing blanks, carriage returns and line
// feeds removed (leading blanks kept).
std::string ValueAfterFirstColon(const std::string& line) {
  std::string value = line.substr(line.find(':') + 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\n')) value.pop_back();
  return value;
}

}  // namespace

bool CVersionAnswerReader::ApplyLine(std::string_view bytes) {
  const auto line = platform::text::FromCodePage(platform::text::kCodePageGbk, std::string(bytes), true);
  if (!line) return false;
  // The first key the line contains, anywhere in it, takes the line.
  const struct {
    const char* key;
    std::string* member;
  } keys[] = {{"selfUpdate:", &m_answer.updaterVersion},
              {"im:", &m_answer.version},
              {"DisplayVersion:", &m_answer.displayVersion},
              {"token:", &m_answer.token}};
  for (const auto& [key, member] : keys) {
    if (line->find(key) != std::string::npos) {
      *member = ValueAfterFirstColon(*line);
      break;
    }
  }
  return true;
}

bool CVersionAnswerReader::Feed(std::string_view bytes) {
  m_pending.append(bytes);
  std::size_t start = 0;
  for (std::size_t end; (end = m_pending.find('\n', start)) != std::string::npos; start = end + 1)
    if (!ApplyLine(std::string_view(m_pending).substr(start, end - start + 1))) return false;
  m_pending.erase(0, start);
  return true;
}

bool CVersionAnswerReader::Finish() {
  if (m_pending.empty()) return true;
  const bool applied = ApplyLine(m_pending);
  m_pending.clear();
  return applied;
}
