#include "quorbit/report_files.h"

#include <gtest/gtest.h>

#include "testing/state_root_sandbox.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::WriteTestFile;

class ReportFilesTest : public testing_support::SandboxTest {
 protected:
  std::string Path() const { return m_sandbox.Folder("log") + "/QOBCacheDataError.txt"; }
};

TEST_F(ReportFilesTest, ABoundedFileLosesItsOldestLinesFirst) {
  WriteTestFile(Path(), "line 1\r\nline 2\r\nline 3\r\n");  // 24 bytes
  std::size_t dropped = 99;
  ASSERT_TRUE(AppendReportLine(Path(), "line 4", 100, &dropped));
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(ReadTestFile(Path()), "line 1\r\nline 2\r\nline 3\r\nline 4\r\n");
  // Past the limit the file keeps the newest whole lines within half of it.
  ASSERT_TRUE(AppendReportLine(Path(), "line 5", 36, &dropped));
  EXPECT_EQ(dropped, 2u);
  EXPECT_EQ(ReadTestFile(Path()), "line 3\r\nline 4\r\nline 5\r\n");
}

TEST_F(ReportFilesTest, TakingABigFileReadsOnlyItsNewestWholeLinesAndEmptiesIt) {
  WriteTestFile(Path(), "oldest\r\nolder\r\nnew\r\nnewest\r\n");
  std::uint64_t dropped = 99;
  EXPECT_EQ(TakeReportFile(Path(), 14, &dropped), "new\r\nnewest\r\n");
  EXPECT_EQ(dropped, 15u);
  WriteTestFile(Path(), "oldest\r\nolder\r\nnew\r\nnewest\r\n");
  EXPECT_EQ(TakeReportFile(Path(), 13, &dropped), "new\r\nnewest\r\n") << "a tail that starts with a whole line";
  EXPECT_EQ(ReadTestFile(Path()), "");
  WriteTestFile(Path(), "small\r\n");
  EXPECT_EQ(TakeReportFile(Path(), 1000, &dropped), "small\r\n");
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(TakeReportFile(Path() + ".missing", 1000, &dropped), "");
}

}  // namespace
