/*
 * Checks how a web address becomes a started browser, first as plain text and then with real
 * processes. The fixture registers command lines in the sandbox, the started test client writes
 * its words to a file named by an environment variable, and Recorded polls that file, as the
 * client may still be running when the launch returns. Keys are registered before OpenUrlInBrowser
 * is called, which looks them up at each call.
 */
#include "update/ui/open_url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/registry.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"

namespace {

TEST(BrowserCommandLine, ThePlaceholderIsReplacedOrTheAddressAppended) {
  const std::string url = "http://update.zentu.com/welcome.html";
  for (const auto& [registered, expected] : std::vector<std::pair<std::string, std::string>>{
           {"C:\\Browser\\b.exe -- \"%1\"", "C:\\Browser\\b.exe -- \"" + url + "\""},
           {"b.exe %1 --again=%1", "b.exe " + url + " --again=" + url},
           {"\"C:\\Program Files\\b.exe\" -nohome", "\"C:\\Program Files\\b.exe\" -nohome " + url},
       }) {
    EXPECT_EQ(BrowserCommandLine(registered, url), expected) << registered;
  }
}

// The browser is the test client, recording what it was given.
class OpenUrlTest : public testing_support::SandboxTest {
 protected:
  OpenUrlTest() { platform::SetEnv("ZENTU_TEST_RECORD_FILE", m_record); }
  ~OpenUrlTest() override {
    platform::UnsetEnv("ZENTU_TEST_RECORD_FILE");
    platform::UnsetEnv("ZENTU_OPENER");
  }
  static void Register(const char* subkey, const std::string& command) {
    platform::RegKey key;
    // A failed ASSERT_TRUE leaves just this helper; the calling test runs on with the key not set
    // up.
    ASSERT_TRUE(key.Create(platform::RegRoot::ClassesRoot, subkey));
    ASSERT_TRUE(key.SetString("", command));
  }
  // What the browser recorded, once it has ended.
  std::string Recorded() const {
    // 500 tries of 20 ms give the client about ten seconds to write its closing "--" line. After
    // that the text read so far is returned, so the caller's comparison shows it.
    for (int i = 0; i < 500; ++i) {
      const std::string text = testing_support::ReadTestFile(m_record);
      if (text.size() >= 3 && text.compare(text.size() - 3, 3, "--\n") == 0) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return testing_support::ReadTestFile(m_record);
  }

  std::string m_record = m_sandbox.Root() + platform::kPathSeparator + "browser.txt";
  std::string m_browser = testing_support::ProgramBeside("zentu-test-client");
};

TEST_F(OpenUrlTest, TheHttpCommandWinsAndItsWordsAreSplitAsWindowsDoes) {
  // The address used below holds a blank, so the quotes round %1 keep it one word; the escaped
  // quote must arrive as a"b.
  Register("http\\shell\\open\\command", "\"" + m_browser + "\" -- \"%1\" a\\\"b");
  Register("htmlfile\\shell\\open\\command", "\"" + m_browser + "\" html %1");
  EXPECT_GT(OpenUrlInBrowser("http://x.example/a b", 1), 32);
  EXPECT_EQ(Recorded(), "--\nhttp://x.example/a b\na\"b\n--\n");
}

TEST_F(OpenUrlTest, WithoutHttpTheHtmlFileCommandIsUsed) {
  Register("htmlfile\\shell\\open\\command", "\"" + m_browser + "\" html");
  EXPECT_GT(OpenUrlInBrowser("http://x.example/", 1), 32);
  EXPECT_EQ(Recorded(), "html\nhttp://x.example/\n--\n");
}

TEST_F(OpenUrlTest, ACommandThatDoesNotFitIsNotReadableAndNeitherKeyMeansTheSystemBrowser) {
  Register("http\\shell\\open\\command", "\"" + m_browser + "\" " + std::string(200, 'x'));  // over 260 bytes
  // htmlfile is not registered either, so the launch goes to the system browser, for which this
  // variable names the test client.
  platform::SetEnv("ZENTU_OPENER", m_browser);
  EXPECT_GT(OpenUrlInBrowser("http://x.example/", 1), 32);
  EXPECT_EQ(Recorded(), "http://x.example/\n--\n");
  EXPECT_EQ(OpenUrlInBrowser(nullptr, 1), 0);
}

TEST_F(OpenUrlTest, ABrowserThatCannotStartIsAFailedLaunch) {
  Register("http\\shell\\open\\command", "/no/such/browser %1");
  EXPECT_LE(OpenUrlInBrowser("http://x.example/", 1), 32);
}

}  // namespace
