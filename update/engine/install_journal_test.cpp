#include "update/engine/install_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace {

using Kind = InstallJournalRecord::Kind;
constexpr char kSep = platform::kPathSeparator;

// Every file below the folder (relative path → content), and every folder ("/" suffix).
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(platform::PathFromUtf8(folder))) {
    const std::u8string generic =
        std::filesystem::relative(entry.path(), platform::PathFromUtf8(folder)).generic_u8string();
    const std::string relative(generic.begin(), generic.end());
    if (entry.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = testing_support::ReadTestFile(platform::PathToUtf8(entry.path()));
    }
  }
  return tree;
}

TEST(InstallJournalRecords, RoundTripAndStopAtTheFirstDamagedRecord) {
  const std::vector<InstallJournalRecord> records = {
      {Kind::kBegin, {"3.6.0.1", "", "3.6 beta"}},
      {Kind::kAside, {"C:\\Program Files\\Zentu\\100% sure\r\nx.dll"}},
      {Kind::kFolder, {"/opt/zentu/new folder"}},
      {Kind::kNew, {"/opt/zentu/new folder/a b.txt"}},
      {Kind::kCommit, {}},
      {Kind::kAbort, {}},
  };
  std::string content;
  for (const auto& record : records) content += EncodeJournalRecord(record);
  EXPECT_EQ(DecodeJournal(content), records);

  const std::size_t secondLine = content.find('\n') + 1;
  const std::size_t thirdLine = content.find('\n', secondLine) + 1;
  struct Case {
    const char* what;
    std::string content;
    std::size_t intact;
  };
  std::string flipped = content;
  flipped[secondLine + 12] ^= 1;  // inside the second record's body
  std::string badKind = content.substr(0, secondLine) + EncodeJournalRecord({Kind::kAside, {"a", "b"}}) + content.substr(secondLine);
  const Case cases[] = {
      {"torn last record", content.substr(0, content.size() - 3), 5},
      {"cut after a line end", content.substr(0, thirdLine), 2},
      {"a changed byte", flipped, 1},
      {"a record with too many fields", badKind, 1},
      {"no checksum", "begin 1 2 3\n", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeJournal(c.content).size(), c.intact) << c.what;
}

class InstallJournalTest : public testing_support::SandboxTest {
 protected:
  InstallJournalTest()
      : m_install(m_sandbox.Folder("Product") + kSep),
        m_journal(SystemFileOperations(), m_sandbox.Folder("data") + kSep + "update.journal") {
    testing_support::WriteTestFile(m_install + "a.txt", "old a");
    testing_support::WriteTestFile(m_install + "sub" + kSep + "b.txt", "old b");
    testing_support::WriteTestFile(m_install + "sub" + kSep + "b.txt.backup", "stale b");
  }

  // The steps of a small installation, in order: b and a replaced, c new two folders
  // down, then the commit.
  std::vector<std::function<void()>> Steps() {
    const std::string a = m_install + "a.txt";
    const std::string b = m_install + "sub" + kSep + "b.txt";
    const std::string c = m_install + "new" + kSep + "deep" + kSep + "c.txt";
    return {
        [=, this] { ASSERT_TRUE(m_journal.Begin("3.6.0.1", "1.0.0.2", "3.6")); },
        [=, this] { ASSERT_EQ(m_journal.MoveAside(b), 1); },
        [=] { testing_support::WriteTestFile(b, "new b"); },
        [=, this] { ASSERT_EQ(m_journal.MoveAside(a), 1); },
        [=] { testing_support::WriteTestFile(a, "new a"); },
        [=, this] { ASSERT_TRUE(m_journal.WillCreate(c)); },
        [=] { testing_support::WriteTestFile(c, "new c"); },
        [=, this] { ASSERT_TRUE(m_journal.Commit({a, b, c})); },
    };
  }

  std::string m_install;
  CInstallJournal m_journal;
};

TEST_F(InstallJournalTest, UndoAfterAnyStepGivesBackTheOldFolder) {
  auto old = Tree(m_install);
  old.erase("sub/b.txt.backup");  // a stale backup is not part of the product
  const std::size_t commitStep = Steps().size() - 1;
  for (std::size_t done = 1; done <= commitStep; ++done) {
    SCOPED_TRACE(done);
    std::filesystem::remove_all(platform::PathFromUtf8(m_install));
    testing_support::WriteTestFile(m_install + "a.txt", "old a");
    testing_support::WriteTestFile(m_install + "sub" + kSep + "b.txt", "old b");
    testing_support::WriteTestFile(m_install + "sub" + kSep + "b.txt.backup", "stale b");
    const auto steps = Steps();
    for (std::size_t i = 0; i < done; ++i) steps[i]();

    const auto interrupted = CInstallJournal::Read(SystemFileOperations(), m_journal.Path());
    ASSERT_TRUE(interrupted);
    EXPECT_FALSE(interrupted->committed);
    CInstallJournal::Undo(SystemFileOperations(), *interrupted);
    CInstallJournal::Undo(SystemFileOperations(), *interrupted);  // interrupted again while undoing: harmless
    auto now = Tree(m_install);
    if (const auto stale = now.find("sub/b.txt.backup"); stale != now.end() && stale->second == "stale b") now.erase(stale);
    EXPECT_EQ(now, old);
    m_journal.End();
    EXPECT_FALSE(CInstallJournal::Read(SystemFileOperations(), m_journal.Path()));
  }
}

TEST_F(InstallJournalTest, ACommittedInstallationIsResumedWithItsBackups) {
  for (const auto& step : Steps()) step();
  const auto interrupted = CInstallJournal::Read(SystemFileOperations(), m_journal.Path());
  ASSERT_TRUE(interrupted);
  EXPECT_TRUE(interrupted->committed);
  EXPECT_EQ(interrupted->newVersion, "3.6.0.1");
  EXPECT_EQ(interrupted->updaterVersion, "1.0.0.2");
  EXPECT_EQ(interrupted->displayVersion, "3.6");
  CInstallJournal resumed(SystemFileOperations(), m_journal.Path());
  resumed.Resume(*interrupted);
  EXPECT_EQ(resumed.SetAsideFiles(), m_journal.SetAsideFiles());
  EXPECT_EQ(resumed.SetAsideFiles(),
            (std::vector<std::string>{m_install + "sub" + kSep + "b.txt", m_install + "a.txt"}));
  EXPECT_EQ(testing_support::ReadTestFile(m_install + "sub" + kSep + "b.txt.backup"), "old b");

  // A failure after the commit: the recovery that starts is undone to its end.
  ASSERT_TRUE(m_journal.Abandon());
  EXPECT_FALSE(CInstallJournal::Read(SystemFileOperations(), m_journal.Path())->committed);
}

TEST_F(InstallJournalTest, AFileSetAsideTwiceKeepsItsFirstBackup) {
  const std::string a = m_install + "a.txt";
  ASSERT_TRUE(m_journal.Begin("3.6.0.1", "", ""));
  ASSERT_EQ(m_journal.MoveAside(a), 1);
  testing_support::WriteTestFile(a, "first new a");
  ASSERT_EQ(m_journal.MoveAside(a), 1);
  testing_support::WriteTestFile(a, "second new a");
  EXPECT_EQ(testing_support::ReadTestFile(a + ".backup"), "old a");
  CInstallJournal::Undo(SystemFileOperations(), *CInstallJournal::Read(SystemFileOperations(), m_journal.Path()));
  EXPECT_EQ(testing_support::ReadTestFile(a), "old a");
}

TEST_F(InstallJournalTest, NoJournalOrNoBeginMeansNothingWasInterrupted) {
  EXPECT_FALSE(CInstallJournal::Read(SystemFileOperations(), m_journal.Path()));
  testing_support::WriteTestFile(m_journal.Path(), EncodeJournalRecord({Kind::kAside, {m_install + "a.txt"}}));
  EXPECT_FALSE(CInstallJournal::Read(SystemFileOperations(), m_journal.Path()));
  testing_support::WriteTestFile(m_journal.Path(), "garbage");
  EXPECT_FALSE(CInstallJournal::Read(SystemFileOperations(), m_journal.Path()));
}

}  // namespace
