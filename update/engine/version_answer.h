// The update server's version answer: GBK text lines, each "key:value". Pure logic, so
// that the check and the fuzz target read the answer the same way.
#pragma once

#include <string>
#include <string_view>

struct VersionAnswer {
  std::string updaterVersion;  // "selfUpdate:"
  std::string version;         // "im:"
  std::string displayVersion;  // "DisplayVersion:"
  std::string token;           // "token:"
};

// Reads the answer as it arrives, in pieces of any size; a line is taken when its line
// feed arrives, the last one at Finish.
class CVersionAnswerReader {
 public:
  explicit CVersionAnswerReader(VersionAnswer& answer) : m_answer(answer) {}

  // False when a line is not GBK text: the answer is refused.
  bool Feed(std::string_view bytes);
  bool Finish();

 private:
  bool ApplyLine(std::string_view bytes);

  VersionAnswer& m_answer;
  std::string m_pending;  // an unfinished line
};
