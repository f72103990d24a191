// Downloads that stop and go on: a cut transfer continued by a range request at the
// kept bytes (in the same run, and by a later one), servers that ignore ranges or
// whose file changed, damaged kept bytes, retries of transient failures, and the
// bounds of every fetch.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/filesystem.h"
#include "testing/cabinet_writer.h"
#include "testing/engine_states.h"
#include "testing/notice_recorder.h"
#include "testing/update_server_fixture.h"
#include "update/net/resume_record.h"

namespace {

constexpr char kSep = platform::kPathSeparator;

// A cabinet of incompressible bytes, so that its size is about the content's.
std::string NoiseCabinet(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string content(bytes, '\0');
  for (char& c : content) c = static_cast<char>(random());
  return testing_support::MakeCabinet({{"core.dll", content}});
}

class DownloadResumeTest : public testing_support::UpdateServerTest {
 protected:
  DownloadResumeTest() { m_clock.RecordSleeps(); }
  std::string Local(const std::string& name) const { return m_engine->m_config.m_updateFolder + name; }
  std::vector<zentu_tools::RecordedRequest> RequestsFor(const std::string& end) const {
    std::vector<zentu_tools::RecordedRequest> found;
    for (const auto& request : m_server.Requests())
      if (request.path.size() >= end.size() && request.path.compare(request.path.size() - end.size(), end.size(), end) == 0)
        found.push_back(request);
    return found;
  }
  bool LogContains(const std::string& text) const { return RunLog().find(text) != std::string::npos; }
  int CountInLog(const std::string& text) const {
    const std::string log = RunLog();
    int count = 0;
    for (std::size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++count;
    return count;
  }
};

TEST_F(DownloadResumeTest, ACutTransferGoesOnWithOneRangeAtTheKeptBytes) {
  const std::string cabinet = NoiseCabinet(300000, 1);
  ASSERT_GT(cabinet.size(), 250000u);
  PutRelease("core.dll.dat", cabinet);
  const std::size_t cutAt = 123457;  // an odd byte, inside a block
  m_server.CutBodyShort("core.dll.dat", cutAt, 1);

  // Retried in the same run: the second request asks for the rest only.
  std::uint32_t bytes = 0;
  ASSERT_EQ(m_engine->DownloadFile("core.dll.dat", &bytes), 1);
  EXPECT_EQ(bytes, cabinet.size());
  EXPECT_EQ(testing_support::ReadTestFile(Local("core.dll.dat")), cabinet);
  const auto requests = RequestsFor("core.dll.dat");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(cutAt) + "-");
  EXPECT_NE(requests[1].headers.at("If-Range"), "");
  EXPECT_EQ(m_clock.Sleeps().size(), 1u);
  EXPECT_TRUE(LogContains("[info]retry 1 of 3 for core.dll.dat in "));
  EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(Local("core.dll.dat") + kPartialSuffix)));
}

TEST_F(DownloadResumeTest, ALaterRunGoesOnFromWhatTheEarlierLeft) {
  const std::string cabinet = NoiseCabinet(200000, 2);
  PutRelease("core.dll.dat", cabinet);
  m_server.CutBodyShort("core.dll.dat", 80000, 1);
  m_engine->m_retryPolicy.maxRetries = 0;  // the run ends with the cut
  EXPECT_EQ(m_engine->DownloadFile("core.dll.dat", nullptr), 0);
  EXPECT_EQ(std::filesystem::file_size(platform::PathFromUtf8(Local("core.dll.dat") + kPartialSuffix)), 80000u);

  // The engine keeps nothing of a download: what a new process finds on disk is all
  // it has (the program's own test ends the process in between).
  m_engine->m_retryPolicy.maxRetries = 3;
  ASSERT_EQ(m_engine->DownloadFile("core.dll.dat", nullptr), 1);
  EXPECT_EQ(testing_support::ReadTestFile(Local("core.dll.dat")), cabinet);
  const auto requests = RequestsFor("core.dll.dat");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].range, "bytes=80000-");

  // Asked again, the whole file on disk is confirmed by a range at its end: nothing comes twice.
  ASSERT_EQ(m_engine->DownloadFile("core.dll.dat", nullptr), 1);
  ASSERT_EQ(RequestsFor("core.dll.dat").size(), 3u);
  EXPECT_EQ(RequestsFor("core.dll.dat")[2].range, "bytes=" + std::to_string(cabinet.size()) + "-");
  EXPECT_EQ(testing_support::ReadTestFile(Local("core.dll.dat")), cabinet);
}

// The kept bytes cannot be continued: the whole file comes again, once.
TEST_F(DownloadResumeTest, WholeAgainWhenTheKeptBytesCannotBeContinued) {
  struct Case {
    const char* what;
    bool ignoreRanges;
    bool fileChanges;
    bool keptDamaged;
  };
  for (const Case& c : {Case{"server ignores ranges", true, false, false}, Case{"file changed", false, true, false},
                        Case{"kept bytes damaged", false, false, true}}) {
    SCOPED_TRACE(c.what);
    m_server.ClearFaults();
    const std::string first = NoiseCabinet(150000, 3), second = NoiseCabinet(150000, 4);
    PutRelease("core.dll.dat", first);
    std::filesystem::remove(platform::PathFromUtf8(Local("core.dll.dat")));
    m_server.CutBodyShort("core.dll.dat", 60000, 1);
    m_engine->m_retryPolicy.maxRetries = 0;
    EXPECT_EQ(m_engine->DownloadFile("core.dll.dat", nullptr), 0);
    m_engine->m_retryPolicy.maxRetries = 3;
    if (c.ignoreRanges) m_server.IgnoreRanges("core.dll.dat");
    if (c.fileChanges) {
      // Another file of the same length; its time may fall in the same second: the tag tells.
      PutRelease("core.dll.dat", second);
      std::filesystem::last_write_time(platform::PathFromUtf8(m_releaseFolder + kSep + "core.dll.dat"),
                                       std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    }
    if (c.keptDamaged) {
      std::FILE* part = platform::OpenFile(Local("core.dll.dat") + kPartialSuffix, "r+b");
      ASSERT_NE(part, nullptr);
      std::fseek(part, 50000, SEEK_SET);
      std::fputs("damage", part);
      std::fclose(part);
    }
    const std::size_t before = m_server.Requests().size();
    ASSERT_EQ(m_engine->DownloadFile("core.dll.dat", nullptr), 1);
    EXPECT_EQ(testing_support::ReadTestFile(Local("core.dll.dat")), c.fileChanges ? second : first);
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size() - before, c.keptDamaged ? 2u : 1u);
    EXPECT_EQ(requests[before].range, "bytes=60000-");
    if (c.keptDamaged) {
      EXPECT_EQ(requests[before + 1].range, "");
      EXPECT_TRUE(LogContains("[error]continued download of core.dll.dat is not a whole archive (checksum"));
    }
  }
}

TEST_F(DownloadResumeTest, TransientFailuresAreRetriedClientErrorsAreNot) {
  PutRelease("core.dll.dat", NoiseCabinet(1000, 5));
  m_server.FailFirst("core.dll.dat", 503, 2);
  ASSERT_EQ(m_engine->DownloadFile("core.dll.dat", nullptr), 1);
  EXPECT_EQ(RequestsFor("core.dll.dat").size(), 3u);
  EXPECT_EQ(CountInLog("[info]retry "), 2);
  EXPECT_TRUE(LogContains("[info]retry 2 of 3 for core.dll.dat in "));
  ASSERT_EQ(m_clock.Sleeps().size(), 2u);
  // Doubled, with jitter in the upper half: 250-500 ms, then 500-1000 ms.
  EXPECT_GE(m_clock.Sleeps()[0].count(), 250);
  EXPECT_LE(m_clock.Sleeps()[0].count(), 500);
  EXPECT_GE(m_clock.Sleeps()[1].count(), 500);
  EXPECT_LE(m_clock.Sleeps()[1].count(), 1000);

  m_clock.ClearSleeps();
  EXPECT_EQ(m_engine->DownloadFile("missing.dat", nullptr), 0);
  EXPECT_EQ(RequestsFor("missing.dat").size(), 1u);
  EXPECT_TRUE(m_clock.Sleeps().empty());

  // Always failing: the first try and three retries, then the failure stands.
  m_server.FailWithStatus("gone.dat", 502);
  EXPECT_EQ(m_engine->DownloadFile("gone.dat", nullptr), 0);
  EXPECT_EQ(RequestsFor("gone.dat").size(), 4u);
}

TEST_F(DownloadResumeTest, EveryFetchEndsAtItsBound) {
  m_engine->m_httpLimits.lowSpeedTime = std::chrono::milliseconds(2000);
  m_engine->m_httpLimits.lowSpeedBytesPerSecond = 1024;
  struct Case {
    const char* what;
    std::function<void()> fault;
    const char* logLine;
  };
  PutRelease("core.dll.dat", std::string(100000, 'x'));
  PutRelease("ok.dat", "ok");
  const std::vector<Case> cases = {
      {"endless body", [this] { m_server.EndlessBody("allverx.dat"); },
       "[error]allverx.dat is larger than the limit of 67108864 bytes"},
      {"trickle", [this] { m_server.TrickleBody("core.dll.dat", 2); },
       "[error]core.dll.dat: fewer than 1024 bytes per second for 2 s, the transfer is ended"},
      {"stall", [this] { m_server.StallBody("core.dll.dat"); },
       "[error]core.dll.dat: fewer than 1024 bytes per second for 2 s, the transfer is ended"},
      {"redirect loop", [this] { m_server.RedirectToItself("core.dll.dat"); },
       "[error]core.dll.dat: more than 5 redirects, the request is ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_server.ClearFaults();
    c.fault();
    const auto started = std::chrono::steady_clock::now();
    const std::string name = std::string(c.what) == "endless body" ? "allverx.dat" : "core.dll.dat";
    // On a connection already in use, as the updater's requests come one after another.
    ASSERT_EQ(m_engine->DownloadFile("ok.dat", nullptr), 1);
    const std::size_t before = m_server.Requests().size();
    EXPECT_EQ(m_engine->DownloadFile(name, nullptr), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(LogContains(c.logLine)) << RunLog();
    // Bounds are not retried.
    if (std::string(c.what) != "redirect loop") {
      EXPECT_EQ(m_server.Requests().size() - before, 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(Local(name))));
  }
}

TEST_F(DownloadResumeTest, AnOversizedVersionAnswerRecordsNothing) {
  PutNewerRelease();
  PutRelease("version.dat", "im:9.9.9.9\r\n" + std::string(70000, '#') + "\r\n");
  EXPECT_EQ(m_engine->CheckVersion(), 0);
  EXPECT_EQ(m_engine->m_serverVersion, "");
  EXPECT_TRUE(RunLogHas("[error]version.dat is larger than the limit of 65536 bytes"));
  EXPECT_TRUE(RunLogHas("[error]failed to get version.dat."));
}

TEST_F(DownloadResumeTest, ProgressInsideAnArchiveCarriesBytesSpeedAndTimeLeft) {
  testing_support::NoticeRecorder notices;
  m_engine = testing_support::NewRunEngine(Services(), &notices);
  PutNewerRelease();
  PutRelease("bin/core.dll.dat", std::string(64 * 1024, 'c'));
  m_server.SlowBody("core.dll.dat", std::chrono::milliseconds(25));  // about 1.6 s
  ASSERT_EQ(m_engine->CheckVersionOnce(), 1);
  m_engine->OnDownloadRequest();
  EXPECT_EQ(m_engine->m_state, kNoticeReadyToInstall);
  const auto progress = notices.Progress();
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front().fileNumber, 1);
  EXPECT_EQ(progress.front().fileCount, 3);
  EXPECT_EQ(progress.front().fileLength, 64u * 1024);
  bool sawSpeed = false;
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].fileBytes + (progress[i].fileNumber - progress[i - 1].fileNumber) * 100000,
              progress[i - 1].fileBytes);
    if (progress[i].bytesPerSecond > 0 && progress[i].secondsLeft >= 0) sawSpeed = true;
  }
  EXPECT_TRUE(sawSpeed);
  // The Part's notices are as before: 5, a 6 per archive, 7.
  EXPECT_EQ(notices.Codes(), (std::vector<int>{kNoticeListReady, kNoticeFileDownloaded, kNoticeFileDownloaded,
                                               kNoticeFileDownloaded, kNoticeReadyToInstall}));
}

}  // namespace
