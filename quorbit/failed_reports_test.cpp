/*
 * Runs ParseFailedReports over a table of file contents and compares the events with those each
 * content must give. The cases cover line ends, dropped lines, missing values, clamped types and
 * repeated markers. PrintTo makes a mismatch readable, and the case's name says which content
 * caused it.
 */
#include "quorbit/failed_reports.h"

#include <gtest/gtest.h>

// How a failing case shows an event.
void PrintTo(const QobEvent& event, std::ostream* out) {
  *out << "{" << event.type << ", \"" << event.action << "\", \"" << event.timestamp << "\"}";
}

namespace {

struct Case {
  const char* name;
  // Read up to its terminating zero, so a case cannot contain a zero byte.
  const char* content;
  // Compared element by element, so the order counts; empty when no line may give an event.
  std::vector<QobEvent> expected;
};

TEST(FailedReports, LinesBecomeEventsWithTheirFirstValues) {
  const Case cases[] = {
      {"a line as the sender writes it",
       "SendError /im/update/stat?ID=u7&key=0123456789abcdef0123456789abcdef&type=6&action=010&timestamp=9050\r\n",
       {{6, "010", "9050"}}},
      {"lines keep their order; LF alone and a last line without end count too",
       "SendError /s?ID=a&type=6&action=1&timestamp=1\nSendError /s?ID=b&type=1&action=2&timestamp=2",
       {{6, "1", "1"}, {1, "2", "2"}}},
      {"an empty ID drops the line", "SendError /s?ID=&key=k&type=6&action=010&timestamp=9050\r\n", {}},
      {"no ID at all drops the line", "SendError /s?key=k&type=6&action=010&timestamp=9050\r\n", {}},
      {"lines without SendError are ignored",
       "SendOk /s?ID=u7&type=6&action=1&timestamp=1\r\n\r\ngarbage\r\nsend error /s?ID=u7&type=6\r\n", {}},
      {"missing values are empty, a missing type is 0", "SendError /s?ID=u7\r\n", {{0, "", ""}}},
      {"the type is read as the C run-time reads integers",
       "SendError /s?ID=u&type=-12x&action=a\r\nSendError /s?ID=u&type=99999999999&action=b\r\n",
       {{-12, "a", ""}, {2147483647, "b", ""}}},
      {"values end at the next ampersand, the first occurrence counts",
       "SendError /s?ID=u7&action=first&action=second&timestamp=5&x\r\n", {{0, "first", "5"}}},
  };
  // EXPECT_EQ lets the remaining cases run after one has failed.
  for (const Case& c : cases) EXPECT_EQ(ParseFailedReports(c.content), c.expected) << c.name;
}

}  // namespace
