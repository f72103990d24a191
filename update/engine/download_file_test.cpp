/*
 * Tests DownloadFile against the in-process reference server: where the file lands, how failures
 * are reported and which names are refused. Each test sets up its release files and faults first,
 * then checks the return value and, where it matters, the run log or the server's recorded
 * requests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "testing/update_server_fixture.h"

namespace {

using DownloadTest = testing_support::UpdateServerTest;
constexpr char kSep = platform::kPathSeparator;

TEST_F(DownloadTest, StoresTheFileUnderTheUpdateFolderWithLocalSeparators) {
  PutRelease("bin/sub/core.dll.dat", std::string(10000, 'c'));
  std::uint32_t bytes = 0;
  ASSERT_EQ(m_engine->DownloadFile("bin/sub/core.dll.dat", &bytes), 1);
  EXPECT_EQ(bytes, 10000u);
  const std::string local = m_engine->m_config.m_updateFolder + "bin" + kSep + "sub" + kSep + "core.dll.dat";
  EXPECT_EQ(testing_support::ReadTestFile(local), std::string(10000, 'c'));
  // The query is part of the recorded target, so this pins the exact request text.
  EXPECT_EQ(m_server.Requests().back().target, "/im/update/bin/sub/core.dll.dat?dummy=90542");
  // The product's lists name files with backslashes.
  ASSERT_EQ(m_engine->DownloadFile("bin\\sub\\core.dll.dat", &bytes), 1);
  EXPECT_EQ(bytes, 10000u);
}

TEST_F(DownloadTest, ServerFailuresAndBrokenBodiesAreFailures) {
  EXPECT_EQ(m_engine->DownloadFile("missing.dat", nullptr), 0);
  EXPECT_TRUE(RunLogHas("[info]HTTP Response Status Code:404, OBJ:/im/update/missing.dat"));
  EXPECT_TRUE(RunLogHas("[error]failed to get http file missing.dat"));

  PutRelease("big.dat", std::string(300000, 'b'));
  // The server stops after 100000 of 300000 bytes, so the failure comes while reading, with a log
  // line different from the 404 case.
  m_server.CutBodyShort("big.dat", 100000);
  EXPECT_EQ(m_engine->DownloadFile("big.dat", nullptr), 0);
  EXPECT_TRUE(RunLogHas("[error]failed to read http file big.dat"));
}

TEST_F(DownloadTest, ASlowBodyStillArrivesWhole) {
  PutRelease("slow.dat", std::string(20 * 1024, 's'));
  // At 5 ms per kilobyte, 20 KB take about 100 ms.
  m_server.SlowBody("slow.dat", std::chrono::milliseconds(5));
  std::uint32_t bytes = 0;
  EXPECT_EQ(m_engine->DownloadFile("slow.dat", &bytes), 1);
  EXPECT_EQ(bytes, 20u * 1024);
}

TEST_F(DownloadTest, NamesThatLeaveTheUpdateFolderAreRefused) {
  // Covers climbing out with either separator, absolute paths and a drive letter.
  for (const char* name : {"../escape.dat", "bin\\..\\..\\escape.dat", "/etc/passwd", "C:\\x.dat", "\\x.dat"}) {
    EXPECT_EQ(m_engine->DownloadFile(name, nullptr), 0) << name;
  }
  EXPECT_TRUE(RunLogHas("[error]refused file name ../escape.dat"));
  // No request at all shows that the name is checked before the server is contacted.
  EXPECT_TRUE(m_server.Requests().empty());
}

}  // namespace
