#include "update/engine/version_list.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/text.h"
#include "testing/state_root_sandbox.h"

namespace {

// Parts count as numbers, an empty text reads as 0, and the comparison stops when either text has
// no further dot.
TEST(CompareVersions, DottedPartsFromTheLeft) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"3.10", "3.9", 1},        {"3.9", "3.10", -1},       {"3.2", "3.2.0.1", 0},   {"", "0", 0},
      {"", "1", -1},             {"3.6.0.10", "3.6.0.9", 1}, {"3.5.0.4", "3.5.0.4", 0}, {"4", "3.99", 1},
      {" 3.6.0.1", "3.6.0.1", -1},  // a leading blank reads as no digits
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  EXPECT_EQ(CompareVersions(nullptr, "1"), -2);
  EXPECT_EQ(CompareVersions("1", nullptr), -2);
}

TEST(ListLine, CurrentGenerationFields) {
  ListRow row = ParseListLine("bin\\core.dll:3.6.0.1:500:7", false);
  EXPECT_EQ(row.name, "bin\\core.dll");
  EXPECT_EQ(row.version, "3.6.0.1");
  EXPECT_EQ(row.time, 500);
  EXPECT_EQ(row.number, 7);
  row = ParseListLine("name:1.0", false);  // missing separators leave fields empty
  EXPECT_EQ(row.version, "1.0");
  EXPECT_EQ(row.time, 0);
  EXPECT_EQ(row.number, -1);
  row = ParseListLine("", false);
  EXPECT_EQ(row.name, "");
  // A sign is accepted and reading stops at the first other character, so "-5x" gives -5 and "+3"
  // gives 3.
  row = ParseListLine("n:v:-5x:+3", false);
  EXPECT_EQ(row.time, -5);
  EXPECT_EQ(row.number, 3);
}

TEST(ListLine, OldGenerationFileTimes) {
  // 500 s after 1970 as a Windows file time: 116444736000000000 + 500e7.
  const std::uint64_t fileTime = 116444736000000000ULL + 5000000000ULL;
  // The file time is split into its low and high 32 bits, in the order the old format lists them.
  const std::string line = "bin\\core.dll:" + std::to_string(fileTime & 0xFFFFFFFF) + ":" + std::to_string(fileTime >> 32);
  const ListRow row = ParseListLine(line, true);
  EXPECT_EQ(row.name, "bin\\core.dll");
  EXPECT_EQ(row.version, "");
  EXPECT_EQ(row.number, -1);
  // The conversion passes through local time and back, so 500 has to come out in whatever time
  // zone the test runs.
  EXPECT_EQ(row.time, 500);
  EXPECT_EQ(ParseListLine("x:1:2", true).time, 0);          // 1601: no conversion
  // The high half alone makes about 1.8 * 10^12 seconds, far over the limit of 32503680000.
  EXPECT_EQ(ParseListLine("x:0:4294967295", true).time, 0);  // far beyond any calendar
}

TEST(ListFile, EveryLineIsARowAndTheRecordKeepsItsLimits) {
  testing_support::StateRootSandbox sandbox;
  const std::string path = sandbox.Folder("l") + platform::kPathSeparator + "allverx.dat";
  const std::string longName(300, 'n');
  testing_support::WriteTestFile(path, "\xEF\xBB\xBF" "a.dll:1.0:1:2\r\n\r\n" + longName + ":" + std::string(70, 'v') +
                                           ":3:4\n\nlast:2.0:5:6\r\n\r\n");
  std::vector<CDataFile> list;
  ASSERT_EQ(ReadListFile(path, list, false), 1);
  ASSERT_EQ(list.size(), 3u);  // the mark and the empty lines are no rows
  EXPECT_EQ(list[0].Name(), "a.dll");
  EXPECT_EQ(list[0].m_flags, CDataFile::kFlagRead);
  EXPECT_EQ(list[1].Name(), std::string(259, 'n'));
  EXPECT_EQ(list[1].Version(), std::string(63, 'v'));
  EXPECT_EQ(list[2].Name(), "last");
  EXPECT_EQ(list[2].m_number, 6);
  EXPECT_EQ(ReadListFile(path + ".missing", list, false), 0);
}

TEST(ListFile, TextBeyondAsciiIsTheCodePagesUnlessMarkedUtf8) {
  platform::text::SetAnsiCodePage(platform::text::kCodePageGbk);
  CVersionListText text;
  std::string reason;
  std::vector<std::string> names;
  const auto collect = [&](std::string_view line, std::uint32_t) { names.emplace_back(SplitListLine(line, false).name); };
  ASSERT_EQ(text.Take("\xD6\xD0.dll:1:1:1\n", reason), CVersionListText::Load::kRead);
  text.ForEachRow(collect);
  ASSERT_EQ(text.Take("\xEF\xBB\xBF\xE4\xB8\xAD.dll:1:1:1\n", reason), CVersionListText::Load::kRead);
  text.ForEachRow(collect);
  platform::text::SetAnsiCodePage(0);
  EXPECT_EQ(names, (std::vector<std::string>{"\xE4\xB8\xAD.dll", "\xE4\xB8\xAD.dll"}));  // both U+4E2D
}

TEST(ListFile, TheBoundsRefuseTheList) {
  std::string rows;
  for (std::size_t i = 0; i <= kVersionListMaxRows; ++i) rows += "f\n";
  const struct {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"a:1:1:1\n" + std::string(kVersionListMaxLineBytes + 1, 'x') + "\n", "line 2 is longer than 4096 bytes"},
      {rows, "more than 1048576 rows"},
      {std::string(kVersionListMaxBytes + 1, '\n'), "longer than 67108864 bytes"},
  };
  for (const auto& c : cases) {
    CVersionListText text;
    std::string reason;
    EXPECT_EQ(text.Take(c.bytes, reason), CVersionListText::Load::kRefused) << c.reason;
    EXPECT_EQ(reason, c.reason);
  }
  // At the bound a list is read; so are its empty lines, which are no rows.
  rows.resize(rows.size() - 2);
  CVersionListText text;
  std::string reason;
  ASSERT_EQ(text.Take(rows + "\n\n\n", reason), CVersionListText::Load::kRead) << reason;
  EXPECT_EQ(text.Rows(), kVersionListMaxRows);
}

}  // namespace
