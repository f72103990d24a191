/*
 * Drives the engine's status reports and release-notes hand-over against a reference server and
 * compares what arrives there, on the clipboard and in the run log. A report takes its versions,
 * token and result code from the engine's state, so the tests first bring that about with a run, a
 * version check or a failing list build. The limit of one error report lives in the engine too,
 * which makes the order of calls within a test matter.
 */
#include <gtest/gtest.h>

#include "platform/clipboard.h"
#include "platform/window_message.h"
#include "testing/engine_states.h"
#include "testing/update_server_fixture.h"

namespace {

using StatusReportTest = testing_support::UpdateServerTest;

TEST_F(StatusReportTest, TheReportPathByteForByte) {
  // An automatic run ("check") of installation 2.4, offered 2.5.
  testing_support::SetUninstallValue("im", "2.4");
  // Made after the setting is written, so that the new engine reports 2.4 as the installed
  // version.
  m_engine = testing_support::NewRunEngine(Services());
  PutRelease("version.dat", "im:2.5\r\n");
  const std::vector<std::string> args = {"update", "check"};
  ASSERT_EQ(m_engine->Run(args, nullptr), 1);
  ASSERT_EQ(m_engine->SendStatus("12345", "download", 0, ""), 1);
  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_EQ(m_server.StatusReports()[0],
            "/im/update/stat?t=a&c=im&s=download&sc=0&scd=&ov=2.4&nv=2.5&a=12345&f=&dummy=90542");
  EXPECT_TRUE(RunLogHas("[------------]send msg to server:/im/update/stat?t=a&c=im&s=download&sc=0&scd=&ov=2.4&nv=2.5&a=12345&f="));
}

TEST_F(StatusReportTest, UpdaterReportsCarryItsVersionsTheTokenAndValuesUnencoded) {
  PutRelease("version.dat", "selfUpdate:1.0.0.2\r\ntoken:t0k\r\n");
  ASSERT_EQ(m_engine->CheckVersion(), 1);
  ASSERT_EQ(m_engine->SendStatus("a&b", "setup", 1, "RUDU.exe.dat"), 1);
  EXPECT_EQ(m_server.StatusReports()[0],
            "/im/update/stat?t=m&c=up&s=setup&sc=0&scd=RUDU.exe.dat&ov=1.0.0.1&nv=1.0.0.2&a=a&b&f=&token=t0k&dummy=90542");
}

TEST_F(StatusReportTest, OnlyTheFirstErrorReportOfARunIsSent) {
  // No list on the server, then none in the installation: two failures of one run.
  EXPECT_EQ(m_engine->BuildUpdateList(), 0);
  EXPECT_EQ(m_engine->SendStatus("1", "download", 0, ""), 1);
  PutRelease("allverx.dat", "a.dll:1.0:1:0\r\n");
  EXPECT_EQ(m_engine->BuildUpdateList(), 0);
  EXPECT_EQ(m_engine->SendStatus("1", "setup", 0, ""), 0);
  EXPECT_TRUE(RunLogHas("[error]send error msg to server again."));
  // A download request clears the result; up to date, it reports nothing itself.
  testing_support::WriteTestFile(m_installFolder + "allverx.dat", "a.dll:1.0:1:0\r\n");
  // Clears the result code but not m_errorReported. The next report passes because the limit is
  // not consulted without an error, which makes two reports in all: the first failure and this
  // success.
  m_engine->OnDownloadRequest();
  EXPECT_EQ(m_engine->SendStatus("1", "setup", 0, ""), 1);  // successes always go
  ASSERT_EQ(m_server.StatusReports().size(), 2u);
  EXPECT_NE(m_server.StatusReports()[0].find("&sc=" + std::to_string(kResultServerListNotFetched) + "&"),
            std::string::npos);
}

TEST_F(StatusReportTest, AFailedErrorReportStillCountsAsTheOne) {
  m_server.FailWithStatus("stat", 500);
  EXPECT_EQ(m_engine->BuildUpdateList(), 0);  // no list on the server
  EXPECT_EQ(m_engine->SendStatus("1", "download", 0, ""), 0);
  EXPECT_TRUE(RunLogHas("[error]failed to set Server UpdateStatuailed to set Server UpdateStatus."));
  // The flag is set before sending, so the 500 answer does not give the run another try.
  EXPECT_EQ(m_engine->m_errorReported, 1);
}

TEST_F(StatusReportTest, ReleaseNotesGoOnTheClipboardAndTheClientWindowIsTold) {
  EXPECT_EQ(m_engine->ShowReleaseNotes("3.6.0.1"), 0);  // no client window
  auto client = platform::WindowMessageReceiver::Create();
  ASSERT_NE(client, nullptr);
  // The client names its window on the command line.
  const std::vector<std::string> args = {"update", "uicheck", "ppw=" + std::to_string(static_cast<int>(client->Window()))};
  ASSERT_EQ(m_engine->Run(args, nullptr), 1);
  platform::SetClipboardText("abc");
  EXPECT_EQ(m_engine->ShowReleaseNotes("3.6.0.1"), 1);
  // The text already on the clipboard is kept and the notes' address appended behind the marker.
  EXPECT_EQ(platform::GetClipboardText(), std::string("abc&RUDU*RUDU(") + kUpdateServerHost + "/upload/3.6.0.1.html");
  const auto message = client->Receive(std::chrono::seconds(5));
  // Stops the test if no message came within five seconds, before the empty result is
  // dereferenced.
  ASSERT_TRUE(message);
  EXPECT_EQ(message->message, 4224u);
  EXPECT_EQ(message->firstValue, 0u);
  EXPECT_EQ(message->secondValue, 0);
}

}  // namespace
