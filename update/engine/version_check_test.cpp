#include <gtest/gtest.h>

#include "platform/text.h"
#include "testing/update_server_fixture.h"

namespace {

class VersionCheckTest : public testing_support::UpdateServerTest {
 protected:
  // The reader decodes each line as GBK, so the answer is converted first. The result is
  // dereferenced unchecked: the text must be representable in GBK.
  void Answer(const std::string& utf8) {
    PutRelease("version.dat", *platform::text::ToCodePage(platform::text::kCodePageGbk, utf8));
  }
};

TEST_F(VersionCheckTest, ReadsTheKeyLinesAndSendsTheQuery) {
  Answer("selfUpdate:1.0.0.2\r\nim: 3.6.0.1  \r\nDisplayVersion:3.6 \xE6\xAD\xA3\xE5\xBC\x8F\xE7\x89\x88\r\ntoken:ab:cd\r\nother:x\r\n");
  m_engine->m_account = "12345";
  m_engine->m_umOption = "u1";
  m_engine->m_automatic = 1;
  ASSERT_EQ(m_engine->CheckVersion(), 1);
  EXPECT_EQ(m_engine->m_serverUpdaterVersion, "1.0.0.2");
  EXPECT_EQ(m_engine->m_serverVersion, "3.6.0.1");  // the blank after the colon is a slip
  EXPECT_EQ(m_engine->m_displayVersion, "3.6 \xE6\xAD\xA3\xE5\xBC\x8F\xE7\x89\x88");
  EXPECT_EQ(m_engine->m_token, "ab:cd");
  const std::string id = m_engine->GetMachineId();
  EXPECT_EQ(m_server.Requests().back().target,
            "/im/update/version.dat?t=a&v=3.5.0.4&uv=1.0.0.1&a=12345&f=" + id + "&um=u1&dummy=90542");
}

TEST_F(VersionCheckTest, AnEmptyAnswerChangesNothingAndNoUmOptionNoUmKey) {
  Answer("");
  // The reader starts from the members' current values, so a key the answer lacks gives back
  // "kept".
  m_engine->m_serverVersion = "kept";
  ASSERT_EQ(m_engine->CheckVersion(), 1);
  EXPECT_EQ(m_engine->m_serverVersion, "kept");
  EXPECT_EQ(m_server.Requests().back().target.find("&um="), std::string::npos);
  EXPECT_NE(m_server.Requests().back().target.find("version.dat?t=m&"), std::string::npos);
}

// A refused answer keeps nothing, not even the lines before the one that broke it.
TEST_F(VersionCheckTest, ARefusedAnswerRecordsNothing) {
  const struct {
    std::string answer;
    const char* reason;
  } cases[] = {
      {"im:3.6.0.1\r\nselfUpdate:\xFF\xFF\r\n", "line 2 is not GBK text"},
      {"im:3.6.0.1\r\ntoken:" + std::string(2000, 'x') + "\r\n", "line 2 is longer than 1024 bytes"},
      {"im:3.6.0.1\r\nselfUpdate:1." + std::string(62, '0') + "\r\n", "the version on line 2 is longer than 63 characters"},
  };
  for (const auto& c : cases) {
    PutRelease("version.dat", c.answer);
    m_engine->m_serverVersion = "kept";
    m_engine->m_serverUpdaterVersion = "kept";
    EXPECT_EQ(m_engine->CheckVersion(), 0) << c.reason;
    EXPECT_EQ(m_engine->m_serverVersion, "kept") << c.reason;
    EXPECT_EQ(m_engine->m_serverUpdaterVersion, "kept") << c.reason;
    EXPECT_TRUE(RunLogHas(std::string("[error]version.dat refused: ") + c.reason)) << c.reason;
  }
}

TEST_F(VersionCheckTest, NoAnswerIsAFailureWithItsLogLine) {
  EXPECT_EQ(m_engine->CheckVersion(), 0);
  EXPECT_TRUE(RunLogHas("[error]failed to get version.dat."));
}

TEST_F(VersionCheckTest, NewerVersionsAreNamedByTheComparison) {
  m_engine->m_serverVersion = "3.5.0.10";
  m_engine->m_serverUpdaterVersion = "1.0.0.1";
  EXPECT_EQ(m_engine->HasNewClientVersion(), 1);
  EXPECT_EQ(m_engine->HasNewUpdaterVersion(), 0);
}

}  // namespace
