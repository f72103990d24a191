#include <gtest/gtest.h>

#include "platform/clipboard.h"
#include "platform/window_message.h"
#include "testing/update_server_fixture.h"

namespace {

using StatusReportTest = testing_support::UpdateServerTest;

TEST_F(StatusReportTest, TheReportPathByteForByte) {
  m_engine->m_automatic = 1;
  m_engine->m_config.m_installedVersion = "2.4";
  m_engine->m_serverVersion = "2.5";
  ASSERT_EQ(m_engine->SendStatus("12345", "download", 0, ""), 1);
  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  EXPECT_EQ(m_server.StatusReports()[0],
            "/im/update/stat?t=a&c=im&s=download&sc=0&scd=&ov=2.4&nv=2.5&a=12345&f=&dummy=90542");
  EXPECT_TRUE(RunLogHas("[------------]send msg to server:/im/update/stat?t=a&c=im&s=download&sc=0&scd=&ov=2.4&nv=2.5&a=12345&f="));
}

TEST_F(StatusReportTest, UpdaterReportsCarryItsVersionsTheTokenAndValuesUnencoded) {
  m_engine->m_serverUpdaterVersion = "1.0.0.2";
  m_engine->m_token = "t0k";
  m_engine->m_resultCode = kResultNone;
  ASSERT_EQ(m_engine->SendStatus("a&b", "setup", 1, "RUDU.exe.dat"), 1);
  EXPECT_EQ(m_server.StatusReports()[0],
            "/im/update/stat?t=m&c=up&s=setup&sc=0&scd=RUDU.exe.dat&ov=1.0.0.1&nv=1.0.0.2&a=a&b&f=&token=t0k&dummy=90542");
}

TEST_F(StatusReportTest, OnlyTheFirstErrorReportOfARunIsSent) {
  m_engine->m_resultCode = kResultServerListNotFetched;
  EXPECT_EQ(m_engine->SendStatus("1", "download", 0, ""), 1);
  m_engine->m_resultCode = kResultExtractionFailed;
  EXPECT_EQ(m_engine->SendStatus("1", "setup", 0, ""), 0);
  EXPECT_TRUE(RunLogHas("[error]send error msg to server again."));
  m_engine->m_resultCode = kResultNone;
  EXPECT_EQ(m_engine->SendStatus("1", "setup", 0, ""), 1);  // successes always go
  ASSERT_EQ(m_server.StatusReports().size(), 2u);
  EXPECT_NE(m_server.StatusReports()[0].find("&sc=" + std::to_string(kResultServerListNotFetched) + "&"),
            std::string::npos);
}

TEST_F(StatusReportTest, AFailedErrorReportStillCountsAsTheOne) {
  m_server.FailWithStatus("stat", 500);
  m_engine->m_resultCode = kResultServerListNotFetched;
  EXPECT_EQ(m_engine->SendStatus("1", "download", 0, ""), 0);
  EXPECT_TRUE(RunLogHas("[error]failed to set Server UpdateStatuailed to set Server UpdateStatus."));
  EXPECT_EQ(m_engine->m_errorReported, 1);
}

TEST_F(StatusReportTest, ReleaseNotesGoOnTheClipboardAndTheClientWindowIsTold) {
  EXPECT_EQ(m_engine->ShowReleaseNotes("3.6.0.1"), 0);  // no client window
  auto client = platform::WindowMessageReceiver::Create();
  ASSERT_NE(client, nullptr);
  m_engine->m_clientWindow = static_cast<int>(client->Window());
  platform::SetClipboardText("abc");
  EXPECT_EQ(m_engine->ShowReleaseNotes("3.6.0.1"), 1);
  EXPECT_EQ(platform::GetClipboardText(), std::string("abc&RUDU*RUDU(") + kUpdateServerHost + "/upload/3.6.0.1.html");
  const auto message = client->Receive(std::chrono::seconds(5));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->message, 4224u);
  EXPECT_EQ(message->firstValue, 0u);
  EXPECT_EQ(message->secondValue, 0);
}

}  // namespace
