#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "platform/message_box.h"
#include "platform/named_mutex.h"
#include "platform/text.h"
#include "testing/cabinet_writer.h"
#include "testing/engine_states.h"
#include "testing/fake_client.h"
#include "testing/notice_recorder.h"
#include "testing/update_server_fixture.h"
#include "update/util/update_strings.h"

namespace {

constexpr char kSep = platform::kPathSeparator;

// The requests run on the test's thread here; the worker thread has its own test.
class WorkflowTest : public testing_support::UpdateServerTest {
 protected:
  WorkflowTest() {
    // The engine of this test hears its notices from the start, as the dialog does.
    m_engine = testing_support::NewRunEngine(Services(), &m_notices);
    m_messageBox.AnswerWith(&m_boxes);
    testing_support::SignIn("12345");
    m_engine->LoadUserId();
  }
  // Before the recorder that the engine notifies.
  ~WorkflowTest() override { EndEngine(); }

  // Matches on the end of the path but returns the full target, one entry per request, so that
  // size() counts repeated fetches. "allverx.dat" finds "/im/update/allverx.dat". The length is
  // tested first because the subtraction would wrap around for a shorter path.
  std::vector<std::string> Requested(const std::string& pathEnd) const {
    std::vector<std::string> found;
    for (const auto& request : m_server.Requests())
      if (request.path.size() >= pathEnd.size() && request.path.compare(request.path.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0)
        found.push_back(request.target);
    return found;
  }

  testing_support::NoticeRecorder m_notices;
  platform::ScriptedMessageBox m_boxes;
};

TEST_F(WorkflowTest, CheckNotifiesCheckingThenTheOutcome) {
  m_engine->OnCheckRequest();
  EXPECT_EQ(m_notices.Codes(), (std::vector<int>{kNoticeChecking, kNoticeFailed}));
  EXPECT_EQ(m_engine->m_state, kNoticeFailed);
  EXPECT_TRUE(RunLogHas("[error]failed to check up version"));

  PutNewerRelease();
  m_engine->OnCheckRequest();
  m_engine->OnCheckRequest();  // read once per process
  EXPECT_EQ(m_notices.Codes(), (std::vector<int>{kNoticeChecking, kNoticeFailed, kNoticeChecking, kNoticeCheckDone,
                                                 kNoticeChecking, kNoticeCheckDone}));
  EXPECT_EQ(Requested("version.dat").size(), 2u);
  EXPECT_EQ(m_engine->HasNewClientVersion(), 1);
  EXPECT_TRUE(RunLogHas("[info]success to check up"));
}

TEST_F(WorkflowTest, DownloadFetchesEveryChangedArchiveAndReportsOnce) {
  PutNewerRelease();
  ASSERT_EQ(m_engine->CheckVersionOnce(), 1);
  m_engine->OnDownloadRequest();

  const auto notices = m_notices.Notices();
  ASSERT_EQ(notices.size(), 5u);
  EXPECT_EQ(notices[0].code, kNoticeListReady);
  const std::vector<std::pair<std::string, std::intptr_t>> rows = {
      {"bin\\core.dll", 5000}, {"bin\\ui.dll", 2}, {"readme.txt", 1}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(notices[1 + i].code, kNoticeFileDownloaded);
    EXPECT_EQ(notices[1 + i].row, rows[i].first);
    EXPECT_EQ(notices[1 + i].secondValue, rows[i].second);
  }
  EXPECT_EQ(notices[4].code, kNoticeReadyToInstall);
  EXPECT_EQ(m_engine->m_state, kNoticeReadyToInstall);
  EXPECT_EQ(m_engine->m_downloaded, 1);
  EXPECT_EQ(m_engine->m_downloadedCount, 3);
  for (const CDataFile& row : m_engine->m_updateList) EXPECT_TRUE(row.m_flags & CDataFile::kFlagDownloaded);

  const std::string update = m_engine->m_config.m_updateFolder;
  EXPECT_EQ(testing_support::ReadTestFile(update + "bin" + kSep + "core.dll.dat"), kNewCore);
  EXPECT_EQ(testing_support::ReadTestFile(update + "bin" + kSep + "ui.dll.dat"), "ui");
  EXPECT_EQ(testing_support::ReadTestFile(update + "readme.txt.dat"), "r");

  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_EQ(m_server.StatusReports()[0],
            "/im/update/stat?t=m&c=im&s=download&sc=0&scd=&ov=3.5.0.4&nv=3.6.0.1&a=12345&f=&token=t1&dummy=90542");
  EXPECT_NE(StatusLog().find("]12345--ZENTU_UPDATE_STATUS_DOWNLOAD--ZENTU_UPDATE_CLIENT--0\r\n"), std::string::npos);
  EXPECT_NE(StatusLog().find("[\xE4\xB8\xBB\xE7\xA8\x8B\xE5\xBA\x8F\xE4\xB8\x8B\xE8\xBD\xBD\xE6\x88\x90\xE5\x8A\x9F]"),
            std::string::npos);  // [主程序下载成功]
  EXPECT_TRUE(RunLogHas("[info]3 files to download."));
  EXPECT_TRUE(RunLogHas("[info]sucess to download update files."));
}

TEST_F(WorkflowTest, TheSecondOfTwoArchivesFailing) {
  PutNewerRelease();
  PutRelease("allverx.dat", "bin\\core.dll:3.6.0.1:2:0\r\nbin\\ui.dll:3.6.0.1:2:0\r\n");
  m_server.FailWithStatus("ui.dll.dat", 500);
  ASSERT_EQ(m_engine->CheckVersionOnce(), 1);
  m_engine->OnDownloadRequest();

  const auto notices = m_notices.Notices();
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[0].code, kNoticeListReady);
  EXPECT_EQ(notices[1].code, kNoticeFileDownloaded);
  EXPECT_EQ(notices[1].row, "bin\\core.dll");
  EXPECT_EQ(notices[1].secondValue, 5000);
  EXPECT_EQ(notices[2].code, kNoticeFileDownloaded);
  EXPECT_EQ(notices[2].row, "bin\\ui.dll");
  EXPECT_EQ(notices[2].secondValue, 0);
  EXPECT_EQ(notices[3].code, kNoticeFailed);
  EXPECT_EQ(m_engine->m_resultCode, kResultArchiveNotDownloaded);
  EXPECT_TRUE(m_engine->m_updateList.empty());
  EXPECT_EQ(m_engine->m_downloaded, 0);
  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_NE(m_server.StatusReports()[0].find("&s=download&sc=" + std::to_string(kResultArchiveNotDownloaded) + "&"),
            std::string::npos);
  EXPECT_NE(StatusLog().find("--ZENTU_UPDATE_CLIENT--" + std::to_string(kResultArchiveNotDownloaded) + "\r\n"),
            std::string::npos);
  EXPECT_TRUE(RunLogHas("[error]failed to download file bin\\ui.dll"));
}

TEST_F(WorkflowTest, AnUpToDateProductEndsWithoutAReport) {
  PutNewerRelease();
  PutRelease("allverx.dat", "bin\\core.dll:3.5.0.4:2:0\r\n");
  ASSERT_EQ(m_engine->CheckVersionOnce(), 1);
  m_engine->OnDownloadRequest();
  EXPECT_EQ(m_notices.Codes(), std::vector<int>{kNoticeFailed});
  EXPECT_EQ(m_engine->m_resultCode, kResultNone);
  EXPECT_EQ(m_engine->m_upToDate, 1);
  EXPECT_TRUE(m_server.StatusReports().empty());
  EXPECT_EQ(StatusLog(), "");
}

TEST_F(WorkflowTest, TheUphHostServesTheFilesAndTheReportGoesHome) {
  PutNewerRelease();
  zentu_tools::ReferenceUpdateServer mirror(m_releaseFolder);
  ASSERT_TRUE(mirror.Start());
  // The download host comes with the command line; the run checks the version at home.
  const std::vector<std::string> args = {"update", "uicheck", "uph=" + mirror.Address()};
  ASSERT_EQ(m_engine->Run(args, &m_notices), 1);
  ASSERT_EQ(m_engine->CheckVersionOnce(), 1);
  m_engine->OnDownloadRequest();
  EXPECT_EQ(m_engine->m_state, kNoticeReadyToInstall);
  std::vector<std::string> mirrored;
  for (const auto& request : mirror.Requests()) mirrored.push_back(request.path);
  EXPECT_EQ(mirrored, (std::vector<std::string>{"/im/update/allverx.dat", "/im/update/bin\\core.dll.dat",
                                                "/im/update/bin\\ui.dll.dat", "/im/update/readme.txt.dat"}));
  EXPECT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_TRUE(Requested("allverx.dat").empty());
  mirror.Stop();
}

TEST_F(WorkflowTest, AProductThatCannotBeClosedBlocksTheInstallation) {
  // Holds the web helper's mutex under a program name the updater does not end.
  testing_support::FakeClient client(m_sandbox.Folder("client"), "zentu-helper-stand-in", {kWebHelperMutexName});
  ASSERT_TRUE(client.Start());
  m_engine->OnInstallRequest();
  const std::string caption = LoadUpdateString(kStringCaption);
  EXPECT_EQ(m_boxes.Shown(), (std::vector<std::string>{caption + ": " + LoadUpdateString(kStringClosingProduct),
                                                       caption + ": " + LoadUpdateString(kStringClosingProduct),
                                                       caption + ": " + LoadUpdateString(kStringClosingProduct),
                                                       caption + ": " + LoadUpdateString(kStringCloseProductFailed)}));
  EXPECT_EQ(m_notices.Codes(), std::vector<int>{kNoticeReadyToInstall});
  EXPECT_EQ(m_engine->m_state, kNoticeReadyToInstall);
  EXPECT_TRUE(m_server.StatusReports().empty());
  EXPECT_FALSE(client.EndedWithin(std::chrono::milliseconds(0)));
}

TEST_F(WorkflowTest, TheRunningProductIsEndedAndTheInstallationRecoversFromItsFailure) {
  testing_support::FakeClient client(m_sandbox.Folder("client"), kClientProgram, {kClientMutexName});
  ASSERT_TRUE(client.Start());
  // The same product on another machine (another state root) is none of this one's.
  testing_support::FakeClient neighbour(m_sandbox.Folder("neighbour"), kClientProgram, {kClientMutexName},
                                        m_sandbox.Folder("other machine"));
  ASSERT_TRUE(neighbour.Start());
  // bin\core.dll's archive is whole, bin\ui.dll's is damaged; readme.txt would be new.
  testing_support::WriteTestFile(m_installFolder + "bin" + kSep + "core.dll", "3.5.0.4 core");
  testing_support::WriteTestFile(m_installFolder + "bin" + kSep + "ui.dll", "3.5.0.4 ui");
  const std::string update = m_engine->m_config.m_updateFolder;
  std::filesystem::create_directories(platform::PathFromUtf8(update + "bin"));
  ASSERT_TRUE(testing_support::WriteCabinet(update + "bin" + kSep + "core.dll.dat", {{"core.dll", "3.6.0.1 core"}}));
  testing_support::WriteTestFile(update + "bin" + kSep + "ui.dll.dat", "MSCF, but not a cabinet");
  ASSERT_TRUE(testing_support::WriteCabinet(update + "readme.txt.dat", {{"readme.txt", "3.6.0.1 readme"}}));
  // The download of an earlier run, kept for this one.
  PutRelease("version.dat", "im:3.6.0.1\r\n");
  UpdateStatusData kept;
  kept.serverVersion = "3.6.0.1";
  kept.rows = testing_support::DownloadedRows({"bin\\core.dll", "bin\\ui.dll", "readme.txt"});
  kept.downloadedCount = 3;
  ASSERT_EQ(testing_support::LoadKeptDownload(*m_engine, kept), 1);
  m_engine->OnInstallRequest();

  // The close box, then the extraction box.
  EXPECT_EQ(m_boxes.Shown().size(), 2u);
  EXPECT_TRUE(client.EndedWithin(std::chrono::seconds(10)));
  EXPECT_FALSE(neighbour.EndedWithin(std::chrono::milliseconds(0)));
  EXPECT_EQ(m_notices.Codes(),
            (std::vector<int>{kNoticeInstalling, kNoticeFileExtracted, kNoticeRecovering, kNoticeRecovered}));
  EXPECT_EQ(m_engine->m_state, kNoticeRecovered);
  EXPECT_TRUE(RunLogHas("[info]begin setup..."));
  EXPECT_TRUE(RunLogHas("[error]failed to extract update files"));
  EXPECT_TRUE(RunLogHas("[info]begin to recovery"));
  EXPECT_EQ(testing_support::ReadTestFile(m_installFolder + "bin" + kSep + "core.dll"), "3.5.0.4 core");
  EXPECT_EQ(testing_support::ReadTestFile(m_installFolder + "bin" + kSep + "ui.dll"), "3.5.0.4 ui");
  EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(m_installFolder + "bin" + kSep + "core.dll.backup")));
  EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(m_installFolder + "readme.txt")));
  // The extraction's report names the file; an error is reported once per process.
  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_NE(m_server.StatusReports()[0].find("&s=setup&sc=" + std::to_string(kResultExtractionFailed) +
                                             "&scd=" + m_installFolder + "bin" + kSep + "ui.dll&"),
            std::string::npos);
  EXPECT_TRUE(RunLogHas("[error]send error msg to server again."));
}

TEST_F(WorkflowTest, InstallingBeforeEveryArchiveArrivedIsRefused) {
  PutRelease("version.dat", "im:3.6.0.1\r\n");
  UpdateStatusData kept;
  kept.serverVersion = "3.6.0.1";
  kept.rows.resize(3);
  kept.downloadedCount = 2;
  ASSERT_EQ(testing_support::LoadKeptDownload(*m_engine, kept), 1);
  m_engine->OnInstallRequest();
  EXPECT_EQ(m_engine->m_resultCode, kResultNotAllDownloaded);
  EXPECT_EQ(m_notices.Codes(), (std::vector<int>{kNoticeInstalling, kNoticeRecovering, kNoticeRecovered}));
  EXPECT_TRUE(RunLogHas("[error]failed to setup:not all of files downloaded."));
  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_NE(m_server.StatusReports()[0].find("&sc=" + std::to_string(kResultNotAllDownloaded) + "&"),
            std::string::npos);
}

// The requests through the worker thread and its hidden window.
TEST_F(WorkflowTest, TheWorkerRunsRequestsInOrderAndDownloadsOncePerProcess) {
  PutNewerRelease();
  const std::vector<std::string> args = {"update", "uicheck"};
  ASSERT_EQ(m_engine->Run(args, &m_notices), 1);
  ASSERT_TRUE(m_notices.WaitFor(kNoticeStarted));
  EXPECT_EQ(m_engine->StartCheck(), 1);
  EXPECT_EQ(m_engine->StartDownload(), 1);
  EXPECT_EQ(m_engine->StartDownload(), 1);
  EXPECT_EQ(m_engine->StartCheck(), 1);
  // The second check's notices follow the one download: a second download request
  // would have run before them.
  ASSERT_TRUE(m_notices.WaitFor(kNoticeCheckDone, 2));
  EXPECT_EQ(m_notices.Codes(), (std::vector<int>{kNoticeStarted, kNoticeChecking, kNoticeCheckDone, kNoticeListReady,
                                                 kNoticeFileDownloaded, kNoticeFileDownloaded, kNoticeFileDownloaded,
                                                 kNoticeReadyToInstall, kNoticeChecking, kNoticeCheckDone}));
  EXPECT_EQ(Requested("allverx.dat").size(), 1u);
  m_engine->Shutdown();
  EXPECT_EQ(m_engine->m_workerWindow, nullptr);
  EXPECT_EQ(m_engine->StartCheck(), 0);
  EXPECT_TRUE(RunLogHas("[error]failed to check, update window is null."));
}

TEST_F(WorkflowTest, ShutdownGivesUpOnABusyWorkerWhichKeepsTheEngine) {
  PutNewerRelease();
  m_server.SlowBody("core.dll.dat", std::chrono::milliseconds(100));  // 5 KiB: half a second
  m_engine->m_workerEndWait = std::chrono::milliseconds(50);
  const std::vector<std::string> args = {"update", "uicheck"};
  ASSERT_EQ(m_engine->Run(args, &m_notices), 1);
  m_engine->StartCheck();
  m_engine->StartDownload();
  ASSERT_TRUE(m_notices.WaitFor(kNoticeListReady));
  m_engine->Shutdown();
  EXPECT_TRUE(m_engine->WorkerStillRunning());
  EXPECT_TRUE(RunLogHas("[error]worker thread did not end within 50 ms."));
  // The engine's destructor waits for the worker, which finishes its request.
  m_engine.reset();
  EXPECT_EQ(m_notices.Codes().back(), kNoticeReadyToInstall);
}

}  // namespace
