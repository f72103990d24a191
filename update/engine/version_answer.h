// The update server's version answer: GBK text lines, each "key:value". Pure logic, so
// that the check and the fuzz target read the answer the same way.
//
// The answer is outside input and bounded while it arrives: the whole answer, every
// line and the two version texts. An answer over a bound, or with a line that is not
// GBK text, is refused as a whole: the reader says why and the caller keeps nothing of
// it. Reading is linear in the bytes fed, however they are cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A handful of short key lines.
inline constexpr std::size_t kVersionAnswerMaxBytes = 64 * 1024;
// One line, its line end included.
inline constexpr std::size_t kVersionAnswerMaxLineBytes = 1024;
// "selfUpdate:" and "im:" values, in UTF-16 units: what a version list row can hold.
inline constexpr std::size_t kVersionTextMaxChars = 63;

struct VersionAnswer {
  std::string updaterVersion;  // "selfUpdate:"
  std::string version;         // "im:"
  std::string displayVersion;  // "DisplayVersion:"
  std::string token;           // "token:"
};

// Reads the answer as it arrives, in pieces of any size; a line is taken when its line
// feed arrives, the last one at Finish. Keys the answer does not name keep the value
// the answer held when the reader was made. What the reader wrote is worth keeping
// only when Finish returned true.
class CVersionAnswerReader {
 public:
  explicit CVersionAnswerReader(VersionAnswer& answer) : m_answer(answer) {}

  // False once the answer is refused; Error() then says why, in one line.
  bool Feed(std::string_view bytes);
  bool Finish();
  const std::string& Error() const { return m_error; }

 private:
  bool ApplyLine(std::string_view bytes);
  bool Refuse(std::string reason);

  VersionAnswer& m_answer;
  std::string m_pending;        // an unfinished line, never longer than a line may be
  std::size_t m_total = 0;      // bytes fed so far
  std::size_t m_lineNumber = 0;  // lines taken so far
  std::string m_error;
};
