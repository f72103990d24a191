/*
 * Runs ExtractUpdateFiles over cabinets written straight into the update folder, or in one test
 * downloaded from the test server, and checks the installed files, the rows' flags, the notices,
 * the message boxes and the log. AddRow pairs a list row with the archive the engine will look up
 * for it, and a scripted message box answers for the user. The fixture begins the journal before a
 * test starts, because moving a file aside and creating one both go through it. Recover then
 * undoes the run, and a test that extracts again afterwards has to begin a new journal first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/exclusive_file.h"
#include "platform/filesystem.h"
#include "platform/message_box.h"
#include "testing/cabinet_writer.h"
#include "testing/engine_server_fixture.h"
#include "testing/faulting_file_operations.h"
#include "testing/folder_tree.h"
#include "testing/notice_recorder.h"
#include "update/util/update_strings.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::WriteTestFile;
constexpr char kSep = platform::kPathSeparator;
namespace fs = std::filesystem;

// Answers from a list and lets go of a held file when a given box is shown. The file is
// held as a program that has it open holds it: without sharing it for writing.
class AnsweringBox : public platform::IMessageBox {
 public:
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override {
    shown.push_back(caption + ": " + text);
    styles.push_back(style);
    // The box just shown is already counted, so releaseAt is 1-based: with 2 the file is let go
    // during the second box, and the engine's next check can open it. The default 0 matches no
    // box, as the count is at least 1 here.
    if (static_cast<int>(shown.size()) == releaseAt) held.reset();
    const std::size_t index = shown.size() - 1;
    // A box beyond the scripted answers gets Cancel, so an unexpected one ends the extraction
    // instead of keeping the retry loop going.
    return index < answers.size() ? answers[index] : platform::kIdCancel;
  }
  std::vector<int> answers;
  std::vector<std::string> shown;
  std::vector<std::uint32_t> styles;
  // Resetting the pointer is what lets go of the file.
  std::unique_ptr<platform::ExclusiveFile> held;
  int releaseAt = 0;
};

class ExtractUpdateFilesTest : public testing_support::EngineServerTest {
 protected:
  ExtractUpdateFilesTest() {
    m_engine->m_notify = &m_notices;
    // The message box keeps this address, so a test that wants a fresh script assigns a new
    // AnsweringBox to m_box and need not register it again.
    m_messageBox.AnswerWith(&m_box);
    m_engine->m_account = "12345";
    m_engine->m_journal.SetPath(m_engine->m_config.m_dataFolder + kJournalFileName);
    EXPECT_TRUE(m_engine->m_journal.Begin({"3.6.0.1", "1.0.0.1", "3.6", "3.5.0.4"}));
  }

  // A row whose archive holds the file under its plain name (or the given entries).
  void AddRow(const std::string& name, const std::string& content,
              std::vector<testing_support::CabinetEntry> entries = {}) {
    // The row is built as the download step leaves it, with kFlagDownloaded set. Tests that leave
    // it unextracted therefore expect flags of 3, not 0.
    CDataFile row;
    row.SetName(name);
    row.m_flags |= CDataFile::kFlagDownloaded;
    m_engine->m_updateList.push_back(row);
    // The engine extracts into the folder of the row's file, so the entry carries only the last
    // part of the name: "bin\core.dll" gives "core.dll". Without a backslash find_last_of returns
    // npos, npos + 1 wraps to 0, and "readme.txt" is kept whole.
    if (entries.empty()) entries.push_back({name.substr(name.find_last_of('\\') + 1), content});
    // This has to be the same path that ExtractUpdateFiles builds from the row: update folder,
    // name with local separators, ".dat".
    const std::string archive = m_engine->m_config.m_updateFolder + Local(name) + ".dat";
    fs::create_directories(platform::PathFromUtf8(archive).parent_path());
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(testing_support::WriteCabinet(archive, entries));
  }
  // Row names are written with backslashes on each platform, while paths on disk need the local
  // separator.
  static std::string Local(std::string name) {
    std::replace(name.begin(), name.end(), '\\', kSep);
    return name;
  }
  std::string Installed(const std::string& name) const { return m_installFolder + Local(name); }
  std::uint32_t Flags(std::size_t row) const { return m_engine->m_updateList[row].m_flags; }
  // Joined in the same "caption: text" form in which AnsweringBox records a box, so the two can be
  // compared as strings.
  std::string InUseBox(const std::string& name) const {
    return std::string(LoadUpdateString(kStringCaption)) + ": " +
           FormatUpdateString(kStringFileInUse, Installed(name).c_str());
  }
  // Expects each recorded notice to be an extraction notice, so notices of earlier steps must be
  // cleared before the extraction starts.
  std::vector<std::string> Notice10Texts() const {
    std::vector<std::string> texts;
    for (const auto& notice : m_notices.Notices()) {
      EXPECT_EQ(notice.code, kNoticeFileExtracted);
      EXPECT_EQ(notice.secondValue, 1);
      texts.push_back(notice.row);
    }
    return texts;
  }
  // The failure path of the install request.
  void Recover() {
    // After End the journal is closed; tests that go on to another extraction call Begin again.
    m_engine->m_journal.Abandon();
    m_engine->RecoverFromBackups();
    m_engine->m_journal.End();
  }

  testing_support::NoticeRecorder m_notices;
  AnsweringBox m_box;
};

TEST_F(ExtractUpdateFilesTest, ReplacesChangedFilesAddsNewOnesAndKeepsBackups) {
  WriteTestFile(Installed("bin\\core.dll"), "3.5 core");
  // A leftover backup must give way to the file replaced now. If it were kept, the recovery would
  // bring back the wrong content.
  WriteTestFile(Installed("bin\\core.dll.backup"), "stale backup of an earlier run");
  WriteTestFile(Installed("readme.txt"), "3.5 readme");
  AddRow("bin\\core.dll", "3.6 core");
  // Neither this file nor its folders exist yet, which takes the branch that journals the new file
  // and makes its folder tree instead of moving anything aside.
  AddRow("plugins\\new\\x.dll", "3.6 plugin");
  AddRow("readme.txt", "3.6 readme");

  ASSERT_EQ(m_engine->ExtractUpdateFiles(), 1);
  EXPECT_EQ(ReadTestFile(Installed("bin\\core.dll")), "3.6 core");
  EXPECT_EQ(ReadTestFile(Installed("bin\\core.dll.backup")), "3.5 core");
  EXPECT_EQ(ReadTestFile(Installed("plugins\\new\\x.dll")), "3.6 plugin");
  EXPECT_EQ(ReadTestFile(Installed("readme.txt")), "3.6 readme");
  EXPECT_EQ(ReadTestFile(Installed("readme.txt.backup")), "3.5 readme");
  // The replaced files carry all four flags, 15. The new file in row 1 was not moved aside and
  // lacks only kFlagBackedUp, so 15 - 8 = 7.
  EXPECT_EQ(Flags(0), 15u);
  EXPECT_EQ(Flags(1), 7u);
  EXPECT_EQ(Flags(2), 15u);
  EXPECT_EQ(m_engine->GetExtractedCount(), 3);
  EXPECT_EQ(Notice10Texts(), (std::vector<std::string>{Installed("bin\\core.dll"), Installed("plugins\\new\\x.dll"),
                                                       Installed("readme.txt")}));
  EXPECT_TRUE(m_box.shown.empty());
  EXPECT_TRUE(RunLogHas("[info]extract files..."));
  EXPECT_TRUE(RunLogHas("[info]sucess to decompress " + Installed("plugins\\new\\x.dll") + "."));

  // The recovery puts the old files back; the new one stays, as it had no backup.
  Recover();
  EXPECT_EQ(ReadTestFile(Installed("bin\\core.dll")), "3.5 core");
  EXPECT_EQ(ReadTestFile(Installed("readme.txt")), "3.5 readme");
  EXPECT_FALSE(fs::exists(platform::PathFromUtf8(Installed("readme.txt.backup"))));
  EXPECT_EQ(ReadTestFile(Installed("plugins\\new\\x.dll")), "3.6 plugin");
}

// Goes through the engine's steps in their real order: the version check, the update list, the
// downloads into the update folder, then the extraction that reads both the list and those
// archives.
TEST_F(ExtractUpdateFilesTest, AReleaseFromTheBuilderIsFetchedAndInstalledWithBackups) {
  ASSERT_NE(m_server, nullptr);
  const std::string product = m_server->PutFullRelease(m_installFolder, m_sandbox.Folder("new-product"));
  ASSERT_FALSE(product.empty());
  auto newFile = [&](const std::string& name) { return ReadTestFile(product + Local(name)); };

  ASSERT_EQ(m_engine->CheckVersionOnce(), 1);
  ASSERT_EQ(m_engine->BuildUpdateList(), 1);
  ASSERT_EQ(m_engine->DownloadUpdateFiles(), 1);
  // The download sent notices of its own, which Notice10Texts would report as failures.
  m_notices.Clear();
  ASSERT_EQ(m_engine->ExtractUpdateFiles(), 1);

  // A fixed, non-zero size makes sure that the comparison below is not one of two empty strings.
  EXPECT_EQ(newFile("bin\\core.dll").size(), 70000u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two contents of 70000 bytes.
  EXPECT_TRUE(ReadTestFile(Installed("bin\\core.dll")) == newFile("bin\\core.dll"));
  EXPECT_EQ(ReadTestFile(Installed("bin\\core.dll.backup")), "3.5 core");
  EXPECT_EQ(ReadTestFile(Installed("readme.txt")), "3.6 readme");
  EXPECT_EQ(ReadTestFile(Installed("readme.txt.backup")), "3.5 readme");
  EXPECT_EQ(ReadTestFile(Installed("skin\\blue\\colors.ini")), "[blue]");
  EXPECT_EQ(ReadTestFile(Installed("same.txt")), "unchanged");
  // An unchanged file gets no row in the list, as the rows below show, so nothing moves it aside.
  EXPECT_FALSE(fs::exists(platform::PathFromUtf8(Installed("same.txt.backup"))));
  // Rows in the list's order: read, downloaded, extracted, and backed up where a file was replaced.
  std::vector<std::pair<std::string, std::uint32_t>> rows;
  for (const CDataFile& row : m_engine->m_updateList) rows.emplace_back(row.Name(), row.m_flags);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::uint32_t>>{
                      {"bin\\core.dll", 15u}, {"readme.txt", 15u}, {"skin\\blue\\colors.ini", 7u}}));
  EXPECT_EQ(m_engine->GetExtractedCount(), 3);
  EXPECT_EQ(Notice10Texts(), (std::vector<std::string>{Installed("bin\\core.dll"), Installed("readme.txt"),
                                                       Installed("skin\\blue\\colors.ini")}));
}

// Each case holds core.dll open and scripts the answers. readme.txt follows as a second row, to
// show whether the run went on after the first.
TEST_F(ExtractUpdateFilesTest, AFileInUseIsOfferedCancelTryAgainContinue) {
  constexpr int kTry = platform::kIdTryAgain;
  struct Case {
    const char* what;
    std::vector<int> answers;
    int releaseAt;  // the box at which the holder lets go (0: never)
    int result;
    ResultCode resultCode;
    int boxes;
    int retries;
    const char* lastLine;
  };
  const std::string core = Installed("bin\\core.dll");
  // The engine shows at most three boxes for a file. In "never writable" the fourth check finds
  // tries == 3 and gives up before a box is shown, so the fourth answer stays unused: 3 boxes, 3
  // retries. In the first case the second box frees the file and the third check passes: 2 boxes,
  // 2 retries.
  const Case cases[] = {
      {"writable after the second try", {kTry, kTry}, 2, 1, kResultNone, 2, 2, nullptr},
      {"never writable", {kTry, kTry, kTry, kTry}, 0, 0, kResultExtractionCancelled, 3, 3, "IMUPDATE canceled."},
      {"continue on the first row", {platform::kIdContinue}, 0, 1, kResultNone, 1, 0, nullptr},
      {"cancel", {platform::kIdCancel}, 0, 0, kResultExtractionCancelled, 1, 0, "user canceled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_engine->m_updateList.clear();
    m_engine->m_resultCode = kResultNone;
    m_engine->m_failureText.clear();
    m_notices.Clear();
    m_box = AnsweringBox{};
    WriteTestFile(core, "3.5 core");
    WriteTestFile(Installed("readme.txt"), "3.5 readme");
    AddRow("bin\\core.dll", "3.6 core");
    AddRow("readme.txt", "3.6 readme");
    m_box.answers = c.answers;
    m_box.releaseAt = c.releaseAt;
    // Opened only after core.dll has been written, since the holder does not share the file for
    // writing.
    m_box.held = platform::ExclusiveFile::OpenExisting(core);
    ASSERT_NE(m_box.held, nullptr);

    // The run log grows across the cases; only what is added from here on belongs to this one.
    const std::size_t logStart = RunLog().size();
    EXPECT_EQ(m_engine->ExtractUpdateFiles(), c.result);
    EXPECT_EQ(m_engine->m_resultCode, c.resultCode);
    EXPECT_EQ(m_box.shown, std::vector<std::string>(c.boxes, InUseBox("bin\\core.dll")));
    // 0x6 for the buttons, 0x30 for the icon and 0x40000 for top-most add up to 0x40036.
    for (std::uint32_t style : m_box.styles) EXPECT_EQ(style, 0x40036u);  // Cancel/Try/Continue, warning, top-most
    const std::string log = RunLog().substr(logStart);
    auto count = [&](const std::string& line) {
      std::size_t n = 0;
      for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
      return static_cast<int>(n);
    };
    EXPECT_EQ(count("[error]failed to extract " + core + ", can't access."), c.boxes);
    EXPECT_EQ(count("[error]failed to extract " + core + ", retry."), c.retries);
    if (c.lastLine) {
      EXPECT_EQ(count("[error]failed to extract " + core + ", " + c.lastLine), 1);
    }
    // Both cancelled cases share a result code. Only running out of chances sets the failure text,
    // and three retries single that case out.
    if (c.resultCode == kResultExtractionCancelled && c.retries == 3) {
      EXPECT_EQ(m_engine->m_failureText, LoadUpdateString(kStringRetriesExhausted));
    }
    // Let go before the file is read and before Recover has to work on it.
    m_box.held.reset();
    if (c.releaseAt) {  // backed up and replaced
      EXPECT_EQ(Flags(0), 15u);
      EXPECT_EQ(ReadTestFile(core), "3.6 core");
      EXPECT_EQ(ReadTestFile(core + ".backup"), "3.5 core");
    } else {  // untouched, and Continue goes on with the next row
      EXPECT_EQ(Flags(0), 3u);
      EXPECT_EQ(ReadTestFile(core), "3.5 core");
      // Continue skips only core.dll, so readme.txt is still replaced and the result is 1. Both
      // cancelled cases return before the second row is reached.
      EXPECT_EQ(ReadTestFile(Installed("readme.txt")), c.result ? "3.6 readme" : "3.5 readme");
    }
    // Clear the way for the next case.
    Recover();
    m_engine->m_journal.Begin({"3.6.0.1", "1.0.0.1", "3.6", "3.5.0.4"});
  }
}

TEST_F(ExtractUpdateFilesTest, AnArchiveThatCannotBeExtractedEndsWith132) {
  WriteTestFile(Installed("bin\\core.dll"), "3.5 core");
  WriteTestFile(Installed("readme.txt"), "3.5 readme");
  AddRow("bin\\core.dll", "3.6 core");
  AddRow("readme.txt", "3.6 readme");
  // Replaces the good cabinet AddRow wrote, so the first row is installed and the second one fails
  // with its old file already moved aside.
  WriteTestFile(m_engine->m_config.m_updateFolder + "readme.txt.dat", "MSCF but damaged");

  EXPECT_EQ(m_engine->ExtractUpdateFiles(), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultExtractionFailed);
  const std::string readme = Installed("readme.txt");
  ASSERT_EQ(m_box.shown.size(), 1u);
  // The box has an empty caption, so its recorded line starts with ": ". Calling rfind with
  // position 0 tests for a prefix, here that and the first 20 bytes of the formatted message.
  EXPECT_EQ(
      m_box.shown[0].rfind(": " + FormatUpdateString(kStringExtractionFailed, readme.c_str(), 0).substr(0, 20), 0), 0u);
  EXPECT_EQ(m_box.styles[0], 0x40010u);  // OK, stop icon, top-most
  EXPECT_TRUE(RunLogHas("[error]failed to decompress " + readme + "."));
  // Without a server the list is empty and the next assertion ends the test, rather than a null
  // pointer being followed.
  const std::vector<std::string> reports = m_server ? m_server->StatusReports() : std::vector<std::string>{};
  ASSERT_EQ(reports.size(), 1u);
  // (The system's HTTP client on Windows sends the path's backslashes as slashes.)
  auto slashed = [](std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  };
  // SendStatus is not passed the result code, so the failure path has to set m_resultCode before
  // it sends the report for "sc" to be right.
  EXPECT_NE(slashed(reports[0])
                .find("&s=setup&sc=" + std::to_string(kResultExtractionFailed) + "&scd=" + slashed(readme) + "&"),
            std::string::npos)
      << reports[0];
  EXPECT_NE(StatusLog().find("--ZENTU_UPDATE_STATUS_SETUP--ZENTU_UPDATE_CLIENT--:" + readme), std::string::npos);
  EXPECT_EQ(Notice10Texts(), std::vector<std::string>{Installed("bin\\core.dll")});
  // Only the extracted bit is checked: the row was backed up before its archive failed, so its
  // flags are no longer just 3.
  EXPECT_EQ(Flags(1) & CDataFile::kFlagExtracted, 0u);

  Recover();
  EXPECT_EQ(ReadTestFile(Installed("bin\\core.dll")), "3.5 core");
  EXPECT_EQ(ReadTestFile(readme), "3.5 readme");
}

TEST_F(ExtractUpdateFilesTest, AnArchiveCannotWriteOutsideItsFolderOrOverAnotherFile) {
  // The sandbox holds the installation folder; the data and update folders and the logs
  // are left out.
  const std::string parent = platform::PathToUtf8(platform::PathFromUtf8(m_installFolder).parent_path().parent_path());
  // The data folder (holding the update folder) where the sandbox keeps it: below the
  // state root's home on Linux, below Documents on Windows.
  const std::string data = platform::PathFromUtf8(m_engine->m_config.m_dataFolder)
                               .lexically_relative(platform::PathFromUtf8(parent))
                               .generic_string();
  // A path starting with ".." would mean the data folder lies elsewhere, and the prefix filter
  // below would not match its files.
  ASSERT_EQ(data.rfind("..", 0), std::string::npos) << data;
  // Takes a snapshot of paths and contents, so a file added, lost or changed shows up when two of
  // them are compared.
  auto machine = [&] {
    std::map<std::string, std::string> files = testing_support::ReadFolderTree(parent);
    std::erase_if(files, [&](const auto& file) {
      return file.first.rfind(data, 0) == 0 || file.first.rfind("home/", 0) == 0 || file.first.rfind("log/", 0) == 0;
    });
    return files;
  };
  WriteTestFile(Installed("bin\\core.dll"), "3.5 core");
  WriteTestFile(Installed("bin\\other.dll"), "3.5 other");
  const auto outsideBefore = machine();
  // Proves that the snapshot covers the installation; an empty one would equal a later empty one
  // and test nothing.
  ASSERT_EQ(outsideBefore.count("Product/bin/core.dll"), 1u);
  struct Case {
    const char* entry;
    const char* line;  // the end of the refusal's log line
  };
  // The first three entries point out of the target folder. "other.dll" stays inside it but names
  // an existing file that was not backed up, which the engine's gate refuses as well.
  for (const Case& c : {Case{"..\\..\\evil.dll", ": outside the target folder."},
                        Case{"\\evil.dll", ": outside the target folder."},
                        Case{"C:\\evil.dll", ": outside the target folder."}, Case{"other.dll", "."}}) {
    SCOPED_TRACE(c.entry);
    m_engine->m_updateList.clear();
    m_box = AnsweringBox{};
    // The row's own file comes first in the cabinet, so it may be in place already when the second
    // entry is refused. One refused entry still fails the whole archive.
    AddRow("bin\\core.dll", "", {{"core.dll", "3.6 core"}, {c.entry, "evil"}});
    EXPECT_EQ(m_engine->ExtractUpdateFiles(), 0);
    EXPECT_EQ(m_engine->m_resultCode, kResultExtractionFailed);
    EXPECT_NE(RunLog().find(std::string("[error]refused cabinet entry ") + c.entry), std::string::npos);
    EXPECT_NE(RunLog().find(c.line), std::string::npos);
    Recover();
    // The journal's file is in the data folder, which the snapshot leaves out, so beginning it
    // here does not disturb the comparison.
    m_engine->m_journal.Begin({"3.6.0.1", "1.0.0.1", "3.6", "3.5.0.4"});
    // Everything as it was, outside the installation folder and inside.
    EXPECT_EQ(machine(), outsideBefore);
  }
}

// One failure at each file operation of an installation in turn: after the recovery
// every replaced file is as it was, and nothing outside the installation and update
// folders changed.
TEST_F(ExtractUpdateFilesTest, AFailureAtAnyFileOperationIsRecovered) {
  const std::string sentinel = m_sandbox.Folder("elsewhere");
  WriteTestFile(sentinel + kSep + "keep.txt", "keep");
  std::set<FileOperation> failedKinds;
  int operations = 0;
  // Run failAt lets the first failAt - 1 operations through and fails the next. The loop ends with
  // the first run too short to reach its failure: with 20 operations, that is run 21.
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    // A newly added file has no backup and can outlive the recovery, so each run starts from an
    // empty installation folder.
    fs::remove_all(platform::PathFromUtf8(m_installFolder));
    m_engine->m_updateList.clear();
    // Left over from the run before, the code could satisfy the check of a failed result below.
    m_engine->m_resultCode = kResultNone;
    WriteTestFile(Installed("bin\\core.dll"), "3.5 core");
    WriteTestFile(Installed("bin\\ui.dll"), "3.5 ui");
    WriteTestFile(Installed("readme.txt"), "3.5 readme");
    AddRow("bin\\core.dll", "3.6 core");
    AddRow("skins\\blue\\blue.ini", "3.6 skin");
    AddRow("bin\\ui.dll", "3.6 ui");
    AddRow("readme.txt", "3.6 readme");
    const auto sandboxBefore = testing_support::ReadFolderTree(sentinel);
    m_engine->m_journal.Begin({"3.6.0.1", "1.0.0.1", "3.6", "3.5.0.4"});

    int seen = 0;
    std::optional<FileOperation> failed;
    int result = 0;
    {
      // The fault lives only in this block, so the recovery that follows runs without injected
      // failures. The callback counts operations and returns true for the one that is to fail.
      testing_support::ScopedFileFault fault(m_files, [&](FileOperation operation, const std::string&) {
        if (++seen != failAt) return false;
        failed = operation;
        return true;
      });
      result = m_engine->ExtractUpdateFiles();
    }
    Recover();
    if (!failed) {  // every operation had its failure: the last run went through
      EXPECT_EQ(result, 1);
      operations = failAt - 1;
      break;
    }
    failedKinds.insert(*failed);
    // (A folder that could not be made ahead is made by the extraction itself.)
    if (result == 0) {
      EXPECT_EQ(m_engine->m_resultCode, kResultExtractionFailed);
    }
    // These hold for a run that returned 1 as well, because Recover undoes a completed extraction
    // too.
    EXPECT_EQ(ReadTestFile(Installed("bin\\core.dll")), "3.5 core");
    EXPECT_EQ(ReadTestFile(Installed("bin\\ui.dll")), "3.5 ui");
    EXPECT_EQ(ReadTestFile(Installed("readme.txt")), "3.5 readme");
    for (const char* backup : {"bin\\core.dll.backup", "bin\\ui.dll.backup", "readme.txt.backup"})
      EXPECT_FALSE(fs::exists(platform::PathFromUtf8(Installed(backup)))) << backup;
    EXPECT_EQ(testing_support::ReadFolderTree(sentinel), sandboxBefore);
    // Stops the otherwise unbounded loop if the runs never become free of failures.
    ASSERT_LT(failAt, 100);
  }
  // Three files set aside and four cabinets extracted already make 7.
  EXPECT_GE(operations, 7);
  EXPECT_TRUE(failedKinds.count(FileOperation::kSetAside));
  EXPECT_TRUE(failedKinds.count(FileOperation::kExtractCabinet));
  EXPECT_TRUE(failedKinds.count(FileOperation::kMakeFolder));
  // The journal's own records are changes too.
  EXPECT_TRUE(failedKinds.count(FileOperation::kAppendRecord));
}

}  // namespace
