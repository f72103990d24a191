#include "update/net/update_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/text.h"
#include "testing/state_root_sandbox.h"

namespace {

// 31 January 2024, 09:05:07 local time.
std::int64_t FixedMoment() {
  // tm_year counts from 1900 and tm_mon from zero, so 124 and 0 stand for January 2024.
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 31;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  return platform::LocalTimeToSeconds(local);
}

class UpdateLogTest : public testing_support::SandboxTest {
 protected:
  // Ends in a separator because file names are appended to it directly.
  std::string m_folder = m_sandbox.Folder("data") + platform::kPathSeparator;
  // The folder callback reads m_folder at the time of the call, so a test can point it elsewhere
  // after the fixture is built.
  CUpdateLog::Sources Sources() {
    return {[this] { return m_folder; }, [] { return FixedMoment(); }};
  }
  std::string RunLog() { return testing_support::ReadTestFile(m_folder + "update20240131.log"); }
};

TEST_F(UpdateLogTest, LinesAreTimeBlankMessageCrLfInTheDatedFile) {
  CUpdateLog log(Sources());
  EXPECT_EQ(log.RunLogPath(), m_folder + "update20240131.log");
  log.Write("[info]begin download files...");
  log.Write("[error]code %d, file %s", 42, "allverx.dat");
  EXPECT_EQ(RunLog(), "09:05:07 [info]begin download files...\r\n09:05:07 [error]code 42, file allverx.dat\r\n");
}

TEST_F(UpdateLogTest, ASecondLogOfTheSameDayAppends) {
  {
    CUpdateLog first(Sources());
    first.Write("one");
  }
  CUpdateLog second(Sources());
  second.Write("two");
  EXPECT_EQ(RunLog(), "09:05:07 one\r\n09:05:07 two\r\n");
}

TEST_F(UpdateLogTest, LongMessagesAreCutTo1023Utf16Units) {
  CUpdateLog log(Sources());
  log.Write("%s", std::string(2000, 'x').c_str());
  // The last character takes two UTF-16 units, and 1022 + 2 exceeds 1023, so the pair is dropped
  // whole instead of being split.
  log.Write("%s", (std::string(1022, 'y') + "\xF0\x9F\x98\x80").c_str());  // the pair would end at 1024
  EXPECT_EQ(RunLog(), "09:05:07 " + std::string(1023, 'x') + "\r\n09:05:07 " + std::string(1022, 'y') + "\r\n");
}

TEST_F(UpdateLogTest, TextIsStoredInTheAnsiCodePageWithLineFeedsAsCrLf) {
  platform::text::SetAnsiCodePage(platform::text::kCodePageGbk);
  CUpdateLog log(Sources());
  log.Write("[\xE4\xB8\xAD\xE6\x96\x87]a\nb");  // [中文]a, line feed, b
  EXPECT_EQ(RunLog(), "09:05:07 [\xD6\xD0\xCE\xC4]a\r\nb\r\n");
}

TEST_F(UpdateLogTest, StatusLinesAreOnDiskWhenTheCallReturns) {
  CUpdateLog log(Sources());
  // The trailing line feed becomes CR LF, the lone CR stays, and the line's own CR LF follows:
  // \r\n\r\r\n.
  log.WriteStatus("[\xE4\xB8\xBB\xE7\xA8\x8B\xE5\xBA\x8F\xE5\xAE\x89\xE8\xA3\x85\xE6\x88\x90\xE5\x8A\x9F]%s--%s--%s--\n\r",
                  "12345", "ZENTU_UPDATE_STATUS_SETUP", "ZENTU_UPDATE_CLIENT");
  EXPECT_EQ(testing_support::ReadTestFile(m_folder + "updateSta.log"),
            "09:05:07 [\xE4\xB8\xBB\xE7\xA8\x8B\xE5\xBA\x8F\xE5\xAE\x89\xE8\xA3\x85\xE6\x88\x90\xE5\x8A\x9F]"
            "12345--ZENTU_UPDATE_STATUS_SETUP--ZENTU_UPDATE_CLIENT--\r\n\r\r\n");
}

TEST_F(UpdateLogTest, AMissingDataFolderLosesLinesSilently) {
  // This folder is never created, and the log must not create it either.
  m_folder = m_sandbox.Root() + platform::kPathSeparator + "gone" + platform::kPathSeparator;
  CUpdateLog log(Sources());
  EXPECT_EQ(log.RunLogPath(), "");
  log.Write("dropped");
  log.WriteStatus("dropped");
  EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(m_folder)));
}

}  // namespace
