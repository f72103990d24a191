#include "quorbit/failed_reports.h"

#include <gtest/gtest.h>

#include "quorbit/qob_reporter.h"

// How a failing case shows an event.
void PrintTo(const QobEvent& event, std::ostream* out) {
  *out << "{" << event.type << ", \"" << event.action << "\", \"" << event.timestamp << "\"}";
}

namespace {

struct Case {
  const char* name;
  const char* content;
  std::vector<QobEvent> expected;
  std::size_t malformed = 0;
};

std::vector<QobEvent> Events(const std::vector<FailedReport>& reports) {
  std::vector<QobEvent> events;
  for (const FailedReport& report : reports) events.push_back(report.event);
  return events;
}

TEST(FailedReports, LinesBecomeEventsWithTheirValues) {
  const Case cases[] = {
      {"a line as the sender writes it",
       "SendError /im/update/stat?ID=u7&key=0123456789abcdef0123456789abcdef&type=6&action=010&timestamp=9050\r\n",
       {{6, "010", "9050"}}},
      {"lines keep their order; LF alone and a last line without end count too",
       "SendError /s?ID=a&type=6&action=1&timestamp=1\nSendError /s?ID=b&type=1&action=2&timestamp=2",
       {{6, "1", "1"}, {1, "2", "2"}}},
      {"an empty ID drops the line", "SendError /s?ID=&key=k&type=6&action=010&timestamp=9050\r\n", {}},
      {"no ID at all drops the line", "SendError /s?key=k&type=6&action=010&timestamp=9050\r\n", {}},
      {"a report that waited for a user waits again, without an ID",
       "SendWait /s?ID=&key=k&type=6&action=010&timestamp=9050\r\n", {{6, "010", "9050"}}},
      {"only lines that start with a kind count",
       "SendOk /s?ID=u7&type=6&action=1&timestamp=1\r\n\r\ngarbage\r\nsend error /s?ID=u7&type=6\r\n"
       "x SendError /s?ID=u7&type=6&action=1\r\n",
       {}},
      {"a line without its type or action is no report", "SendError /s?ID=u7\r\nSendError /s?ID=u7&type=6&action=\r\n",
       {}, 2},
      {"the type is read as the C run-time reads integers",
       "SendError /s?ID=u&type=-12x&action=a\r\nSendError /s?ID=u&type=99999999999&action=b\r\n",
       {{-12, "a", ""}, {2147483647, "b", ""}}},
      {"values end at the next ampersand; the last ones of the line count",
       "SendError /s?ID=u7&type=1&action=first&type=6&action=second&timestamp=5&x\r\n", {{6, "second", "5"}}},
      // Files written before the ID was escaped: a client's text stood raw in them.
      {"a raw ID cannot stand in for the values after it",
       "SendError /im/update/stat?ID=x&type=1&action=FORGED&timestamp=42&key=k&type=6&action=010&timestamp=9050\r\n",
       {{6, "010", "9050"}}},
      {"a raw CR LF split the line: its first half is no report, its second the real one",
       "SendError /im/update/stat?ID=a\r\n"
       "SendError /im/update/stat?ID=f&type=1&action=FORGED&timestamp=42&key=k&type=6&action=010&timestamp=9050\r\n",
       {{6, "010", "9050"}}, 1},
  };
  for (const Case& c : cases) {
    std::size_t malformed = 99;
    EXPECT_EQ(Events(ParseFailedReports(c.content, &malformed)), c.expected) << c.name;
    EXPECT_EQ(malformed, c.malformed) << c.name;
  }
}

TEST(FailedReports, NoUserTextSplitsOrForgesALineAndEachReadsBackAsItWas) {
  QobConfig config;
  config.reportPath = "/im/update/stat";
  config.machineId = "0123456789abcdef0123456789abcdef";
  const QobEvent event{6, "010", "17000000000"};
  const std::string users[] = {"a#b",
                               "u&type=1&action=FORGED&timestamp=42",
                               "u\r\nSendError /im/update/stat?ID=f&type=1&action=FORGED&timestamp=42\r\n",
                               "\xE5\xBC\xA0 \xC3\xA9%41",
                               "?ID=x&key=y"};
  for (const std::string& user : users) {
    const std::string line = std::string(kQobFailedPrefix) + QobCachePath(config, user, event) + "\r\n";
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << user;
    for (const char c : line) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "the code page cannot change it";
    const auto reports = ParseFailedReports(line + line);
    ASSERT_EQ(reports.size(), 2u) << user;
    EXPECT_EQ(reports[0].event, event) << user;
    EXPECT_EQ(reports[0].id, user);
  }
  EXPECT_EQ(UnescapeCacheValue("%4"), "%4") << "a cut escape stays as it is";
  EXPECT_EQ(UnescapeCacheValue("%zz%41"), "%zzA");
}

}  // namespace
