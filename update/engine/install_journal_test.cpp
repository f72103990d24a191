/*
 * Runs installations against real files in a sandbox, breaks them off at chosen points and
 * compares the whole folder tree with what the undo should leave. The fixture keeps one journal
 * object for the writing side, while its undo helper reads the journal back from disk, as a newly
 * started process would. The installation is a list of steps that must run from the front, so a
 * test picks its point of interruption by how many it runs. The record format is tested
 * separately, on strings alone.
 */
#include "update/engine/install_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace {

using Kind = InstallJournalRecord::Kind;
constexpr char kSep = platform::kPathSeparator;

// Every file below the folder (relative path → content), and every folder ("/" suffix).
std::map<std::string, std::string> Tree(const std::string& folder) {
  // Folders get entries of their own with empty content, so an empty folder left behind or wrongly
  // removed shows up as a difference between two trees.
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(platform::PathFromUtf8(folder))) {
    // The generic form uses forward slashes on every platform, so the expected keys such as
    // "sub/b.txt" can be written once. The UTF-8 string is then copied byte by byte into a plain
    // std::string.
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
  // The fields hold what the escaping has to survive: blanks, a percent sign, a CR LF pair, and an
  // empty field between two filled ones, which must not vanish and shift the versions after it.
  const std::vector<InstallJournalRecord> records = {
      {Kind::kBegin, {"3.6.0.1", "", "3.6 beta", "3.5.0.4"}},
      {Kind::kAside, {"C:\\Program Files\\Zentu\\100% sure\r\nx.dll", "x.dll.backup", "1.2.3.4"}},
      {Kind::kFolder, {"/opt/zentu/new folder"}},
      {Kind::kNew, {"/opt/zentu/new folder/a b.txt"}},
      {Kind::kMade, {"/opt/zentu/new folder/a b.txt", "a.b.c.d"}},
      {Kind::kCommit, {}},
      {Kind::kAbort, {}},
  };
  std::string content;
  for (const auto& record : records) content += EncodeJournalRecord(record);
  EXPECT_EQ(DecodeJournal(content), records);

  // Searching for line feeds finds the ends of records only because the CR LF inside the second
  // record is escaped.
  const std::size_t secondLine = content.find('\n') + 1;
  const std::size_t thirdLine = content.find('\n', secondLine) + 1;
  struct Case {
    const char* what;
    std::string content;
    std::size_t intact;
  };
  std::string flipped = content;
  // The checksum takes offsets 0 to 7 and a blank offset 8, so offset 12 is the "d" of "aside".
  // Flipping its lowest bit makes it "e", which the checksum no longer matches.
  flipped[secondLine + 12] ^= 1;  // inside the second record's body
  // This record has a correct checksum, so it can be turned down only for its two fields where
  // "new" takes one. The intact records after it must be dropped too, hence 1 and not 7.
  std::string badKind =
      content.substr(0, secondLine) + EncodeJournalRecord({Kind::kNew, {"a", "b"}}) + content.substr(secondLine);
  // Cutting 3 bytes tears the last of seven records and leaves 6, while a cut exactly at a line
  // end loses nothing before it. The last case shows that a "begin" with three fields and an
  // "aside" with one are still accepted.
  const Case cases[] = {
      {"torn last record", content.substr(0, content.size() - 3), 6},
      {"cut after a line end", content.substr(0, thirdLine), 2},
      {"a changed byte", flipped, 1},
      {"a record with too many fields", badKind, 1},
      {"no checksum", "begin 1 2 3\n", 0},
      {"empty", "", 0},
      {"an earlier updater's records", EncodeJournalRecord({Kind::kBegin, {"3.6.0.1", "", ""}}) +
                                           EncodeJournalRecord({Kind::kAside, {"/opt/zentu/a.dll"}}),
       2},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeJournal(c.content).size(), c.intact) << c.what;
}

class InstallJournalTest : public testing_support::SandboxTest {
 protected:
  InstallJournalTest()
      : m_install(m_sandbox.Folder("Product") + kSep),
        m_data(m_sandbox.Folder("data") + kSep),
        m_journal(SystemFileOperations(), m_data + "update.journal") {
    PutOldFolder();
  }
  // Wipes the folder first, so that files made by an earlier round can't leak into the next. The
  // journal is in the data folder and survives this. The stale backup of b forces MoveAside to
  // replace an existing file of that name.
  void PutOldFolder() {
    std::filesystem::remove_all(platform::PathFromUtf8(m_install));
    testing_support::WriteTestFile(m_install + "a.txt", "old a");
    testing_support::WriteTestFile(m_install + "sub" + kSep + "b.txt", "old b");
    testing_support::WriteTestFile(m_install + "sub" + kSep + "b.txt.backup", "stale b");
  }
  std::string A() const { return m_install + "a.txt"; }
  std::string B() const { return m_install + "sub" + kSep + "b.txt"; }
  // Neither "new" nor "deep" exists at the start, so announcing this one file also has to announce
  // two folders, and the undo has to remove them from the inside out.
  std::string C() const { return m_install + "new" + kSep + "deep" + kSep + "c.txt"; }
  // A file put in place as the extraction does it.
  void Make(const std::string& file, const std::string& content) {
    // Made comes last because it records the file as it is at that moment. A failed ASSERT leaves
    // only this helper, not the test that called it.
    std::filesystem::create_directories(platform::PathFromUtf8(file).parent_path());
    ASSERT_TRUE(SystemFileOperations().WriteNew(file, content));
    m_journal.Made(file);
  }

  // The steps of a small installation, in order: b and a replaced, c new two folders
  // down (announced at the start), d new and not announced, then the commit.
  std::vector<std::function<void()>> Steps() {
    // The lambdas copy this path, so the steps remain usable after the function has returned.
    const std::string d = m_install + "d.txt";
    return {
        [=, this] { ASSERT_TRUE(m_journal.Begin({"3.6.0.1", "1.0.0.2", "3.6", "3.5.0.4"}, {B(), A()}, {C()})); },
        [=, this] { ASSERT_EQ(m_journal.MoveAside(B()), 1); },
        [=, this] { Make(B(), "new b"); },
        [=, this] { ASSERT_EQ(m_journal.MoveAside(A()), 1); },
        [=, this] { Make(A(), "new a"); },
        [=, this] { Make(C(), "new c"); },
        [=, this] { ASSERT_TRUE(m_journal.WillCreate(d)); },
        [=, this] { Make(d, "new d"); },
        [=, this] { ASSERT_TRUE(m_journal.Commit()); },
    };
  }
  // The default is the version the steps hand to Begin, so the undo takes its restoring path.
  // Another value makes it look as if the product had been installed meanwhile.
  JournalBounds Bounds(const std::string& installedVersion = "3.5.0.4") {
    return {m_install, m_data, installedVersion, [this](const std::string& line) { m_logged.push_back(line); }};
  }
  // Works from the file on disk and not from the state of m_journal. The undo leaves the journal
  // in place, so this can be called twice in a row until End deletes it.
  void Undo(const std::string& installedVersion = "3.5.0.4") {
    const auto interrupted = CInstallJournal::Read(SystemFileOperations(), m_journal.Path());
    ASSERT_TRUE(interrupted);
    EXPECT_FALSE(interrupted->committed);
    CInstallJournal::Undo(SystemFileOperations(), *interrupted, Bounds(installedVersion));
  }

  // The order matters: members are initialised as declared, and the path given to m_journal is
  // built from m_data.
  std::string m_install, m_data;
  CInstallJournal m_journal;
  std::vector<std::string> m_logged;
};

TEST_F(InstallJournalTest, UndoAfterAnyStepGivesBackTheOldFolder) {
  auto old = Tree(m_install);
  old.erase("sub/b.txt.backup");  // a stale backup is not part of the product
  // There are nine steps and the commit has index 8, so the loop runs the first 1 to 8 steps and
  // stops short of the commit, after which the helper's check for an uncommitted journal would
  // fail.
  const std::size_t commitStep = Steps().size() - 1;
  for (std::size_t done = 1; done <= commitStep; ++done) {
    SCOPED_TRACE(done);
    PutOldFolder();
    const auto steps = Steps();
    for (std::size_t i = 0; i < done; ++i) steps[i]();
    Undo();
    Undo();  // interrupted again while undoing: harmless
    auto now = Tree(m_install);
    // After Begin alone the stale backup may still be there, since b has not been moved yet. It is
    // excused only with its old content: a leftover backup holding "old b" would still fail the
    // comparison.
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
  EXPECT_EQ(interrupted->versions.newVersion, "3.6.0.1");
  EXPECT_EQ(interrupted->versions.updaterVersion, "1.0.0.2");
  EXPECT_EQ(interrupted->versions.displayVersion, "3.6");
  EXPECT_EQ(interrupted->versions.installedVersion, "3.5.0.4");
  // A second object on the same path plays the next process: it knows nothing but what Resume
  // takes from the records.
  CInstallJournal resumed(SystemFileOperations(), m_journal.Path());
  resumed.Resume(*interrupted, Bounds());
  EXPECT_EQ(resumed.SetAsideFiles(), m_journal.SetAsideFiles());
  // The order is that of the MoveAside calls, b before a. The content check below tells the real
  // backup from the "stale b" that had its name before.
  EXPECT_EQ(resumed.SetAsideFiles(), (std::vector<std::string>{B(), A()}));
  EXPECT_EQ(testing_support::ReadTestFile(resumed.BackupOf(B())), "old b");

  // A failure after the commit: the recovery that starts is undone to its end.
  ASSERT_TRUE(m_journal.Abandon());
  EXPECT_FALSE(CInstallJournal::Read(SystemFileOperations(), m_journal.Path())->committed);
}

// A kill between linking a replacing file under its temporary name and renaming it over
// the file leaves the temporary: the undo removes it, and nothing that only looks alike.
TEST_F(InstallJournalTest, TheUndoRemovesATemporaryLeftBetweenItsLinkAndItsRename) {
  const auto steps = Steps();
  for (std::size_t i = 0; i < 2; ++i) steps[i]();  // b set aside
  // Both removed names extend a journalled file with ".tmp~" and digits, one with a further ".1".
  // The two kept ones each miss one condition: "mine" is not a number, and other.txt is not in the
  // journal.
  testing_support::WriteTestFile(B() + ".tmp~4242", "new b");
  testing_support::WriteTestFile(B() + ".tmp~4242.1", "new b");
  testing_support::WriteTestFile(A() + ".tmp~mine", "someone's");
  testing_support::WriteTestFile(m_install + "other.txt.tmp~4242", "someone's");
  Undo();
  EXPECT_EQ(Tree(m_install), (std::map<std::string, std::string>{{"a.txt", "old a"},
                                                                  {"a.txt.tmp~mine", "someone's"},
                                                                  {"other.txt.tmp~4242", "someone's"},
                                                                  {"sub/", ""},
                                                                  {"sub/b.txt", "old b"}}));
}

TEST_F(InstallJournalTest, AFileSetAsideTwiceKeepsItsFirstBackup) {
  // Begin gets no lists here, so MoveAside has to journal the file itself before moving it.
  ASSERT_TRUE(m_journal.Begin({"3.6.0.1", "", "", "3.5.0.4"}));
  ASSERT_EQ(m_journal.MoveAside(A()), 1);
  Make(A(), "first new a");
  // The call reports success without moving anything, which is why the file is still there to be
  // removed by hand. Moving it would put "first new a" over the only copy of "old a".
  ASSERT_EQ(m_journal.MoveAside(A()), 1);  // made here: it stays, and is replaced
  std::filesystem::remove(platform::PathFromUtf8(A()));
  Make(A(), "second new a");
  EXPECT_EQ(testing_support::ReadTestFile(A() + ".backup"), "old a");
  Undo();
  // The file there now is the second one made, so the undo has to recognise it by the later "made"
  // record and not the first.
  EXPECT_EQ(testing_support::ReadTestFile(A()), "old a");
}

// Someone else changed the folder between the interruption and the undo: what is no
// longer as the installation left it stays as it is now.
TEST_F(InstallJournalTest, TheUndoLeavesWhatSomeoneElsePutThereSince) {
  const auto interruptedHalfWay = [this] {
    PutOldFolder();
    const auto steps = Steps();
    for (std::size_t i = 0; i < 6; ++i) steps[i]();  // b and a replaced, c made
  };
  // The product's own installer ran and recorded its version: nothing is reverted,
  // only this installation's backups go.
  interruptedHalfWay();
  // Overwriting changes the file since its "made" record. b and c are still as the installation
  // left them, yet they stay as well, because the differing version alone rules out restoring.
  testing_support::WriteTestFile(A(), "installer a");
  Undo("3.6.0.1");
  EXPECT_EQ(Tree(m_install), (std::map<std::string, std::string>{{"a.txt", "installer a"},
                                                                  {"new/", ""},
                                                                  {"new/deep/", ""},
                                                                  {"new/deep/c.txt", "new c"},
                                                                  {"sub/", ""},
                                                                  {"sub/b.txt", "new b"}}));
  EXPECT_NE(std::find_if(m_logged.begin(), m_logged.end(),
                         [](const std::string& line) { return line.find("installed meanwhile (3.6.0.1)") != std::string::npos; }),
            m_logged.end());

  // The same version, one file replaced and one new file rewritten by hand: those two
  // stay (the replaced one's backup goes), the rest is undone.
  interruptedHalfWay();
  // Here the files are deleted and created anew, not overwritten as above. The journal was begun
  // again on the same object without End, so Begin also has to forget which files the first round
  // had touched.
  std::filesystem::remove(platform::PathFromUtf8(A()));
  testing_support::WriteTestFile(A(), "by hand a");
  std::filesystem::remove(platform::PathFromUtf8(C()));
  testing_support::WriteTestFile(C(), "by hand c");
  Undo();
  // The folders "new" and "deep" stay because c keeps them from being empty. b was not touched by
  // hand and gets its old content back.
  EXPECT_EQ(Tree(m_install), (std::map<std::string, std::string>{{"a.txt", "by hand a"},
                                                                  {"new/", ""},
                                                                  {"new/deep/", ""},
                                                                  {"new/deep/c.txt", "by hand c"},
                                                                  {"sub/", ""},
                                                                  {"sub/b.txt", "old b"}}));
}

TEST_F(InstallJournalTest, EntriesOutsideTheInstallationAndDataFoldersAreNeverActedOn) {
  const std::string outside = m_sandbox.Folder("outside") + kSep;
  testing_support::WriteTestFile(outside + "victim.txt", "victim");
  testing_support::WriteTestFile(outside + "kept.txt", "kept");
  testing_support::WriteTestFile(outside + "kept.txt.backup", "planted");
  std::filesystem::create_directories(platform::PathFromUtf8(outside + "empty"));
  // The journal is written by hand with correct checksums, and its version matches the default
  // bounds, so only the check of the paths can keep the undo from acting.
  std::string content = EncodeJournalRecord({Kind::kBegin, {"3.6.0.1", "", "", "3.5.0.4"}});
  content += EncodeJournalRecord({Kind::kNew, {outside + "victim.txt"}});
  content += EncodeJournalRecord({Kind::kFolder, {outside + "empty"}});
  content += EncodeJournalRecord({Kind::kAside, {outside + "kept.txt"}});
  // The file itself lies inside the installation folder and only its backup is outside. Restoring
  // it would put "planted" into a.txt, which the check of its content below would show.
  content += EncodeJournalRecord({Kind::kAside, {A(), outside + "kept.txt.backup", ""}});
  // This path begins with the installation folder as text but leaves it through "..", so comparing
  // prefixes alone would let it pass.
  content += EncodeJournalRecord({Kind::kNew, {m_install + ".." + kSep + "outside" + kSep + "victim.txt"}});
  testing_support::WriteTestFile(m_journal.Path(), content);
  const auto before = Tree(outside);
  Undo();
  EXPECT_EQ(Tree(outside), before);
  EXPECT_EQ(testing_support::ReadTestFile(A()), "old a");
  // One refusal for each of the five entries after "begin": a refused entry is skipped and the
  // walk goes on to the others.
  EXPECT_EQ(std::count_if(m_logged.begin(), m_logged.end(),
                          [](const std::string& line) { return line.starts_with("[error]journal entry refused"); }),
            5);
}

TEST_F(InstallJournalTest, ABackupNeverTakesTheNameOfAFileOfTheProduct) {
  // The test goes by names, whether or not such a file exists: ".backup" and ".backup2" are both
  // taken for a, so the search ends at ".backup3", while b gets the plain suffix.
  m_journal.SetProductFileTest(
      [this](const std::string& path) { return path == A() + ".backup" || path == A() + ".backup2"; });
  EXPECT_EQ(m_journal.BackupNameFor(A()), A() + ".backup3");
  EXPECT_EQ(m_journal.BackupNameFor(B()), B() + ".backup");
  testing_support::WriteTestFile(A() + ".backup", "a product file");
  ASSERT_TRUE(m_journal.Begin({"3.6.0.1", "", "", "3.5.0.4"}, {A()}));
  ASSERT_EQ(m_journal.MoveAside(A()), 1);
  EXPECT_EQ(m_journal.BackupOf(A()), A() + ".backup3");
  EXPECT_EQ(testing_support::ReadTestFile(A() + ".backup"), "a product file");
  // The undo is static and knows nothing of the product file test, so it has to find ".backup3"
  // through the name recorded in the journal.
  Undo();
  EXPECT_EQ(testing_support::ReadTestFile(A()), "old a");
}

TEST_F(InstallJournalTest, NoJournalOrNoBeginMeansNothingWasInterrupted) {
  EXPECT_FALSE(CInstallJournal::Read(SystemFileOperations(), m_journal.Path()));
  // The record is intact, but without a "begin" there are no versions to compare, so the journal
  // counts as none. The garbage below yields no record at all and ends the same way.
  testing_support::WriteTestFile(m_journal.Path(), EncodeJournalRecord({Kind::kAside, {A()}}));
  EXPECT_FALSE(CInstallJournal::Read(SystemFileOperations(), m_journal.Path()));
  testing_support::WriteTestFile(m_journal.Path(), "garbage");
  EXPECT_FALSE(CInstallJournal::Read(SystemFileOperations(), m_journal.Path()));
}

}  // namespace
