/*
 * Exercises the file helpers on real files below a sandbox root, checking both the int result and
 * what is left on disk. The helpers that change files run through the fixture's m_files, where a
 * hook can make a chosen operation fail; without a hook the tests expect real effects. Tests of
 * files in use start a real process, poll until the probe notices it, end it and expect the file
 * to be free again. Symbolic links and the shell are left to the builds for other systems than
 * Windows.
 */
#include "update/util/file_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "testing/faulting_file_operations.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::WriteTestFile;
constexpr char kSep = platform::kPathSeparator;
namespace fs = std::filesystem;

class FileHelpersTest : public testing_support::SandboxTest {
 protected:
  testing_support::CFaultingFileOperations m_files;
  std::string Path(const std::string& relative) const { return m_sandbox.Root() + kSep + relative; }
  // Looks at the entry itself through symlink_status, so a link counts even when its target is
  // gone. PathExists follows links and could not show that a link was removed.
  bool Exists(const std::string& path) const {
    std::error_code error;
    return fs::exists(fs::symlink_status(platform::PathFromUtf8(path), error));
  }
};

TEST_F(FileHelpersTest, MoveReplaceTakesTheTargetFirstAndReplacesIt) {
  const std::string target = WriteTestFile(Path("a" + std::string(1, kSep) + "file.dll"), "old");
  const std::string source = WriteTestFile(Path("a" + std::string(1, kSep) + "file.dll.new"), "new");
  EXPECT_NE(PathExists(target), 0);
  EXPECT_NE(MoveReplace(m_files, target, source), 0);
  EXPECT_EQ(ReadTestFile(target), "new");
  EXPECT_EQ(PathExists(source), 0);
  // The failed move must also leave the target as it is; the file written next gives the source
  // back for the faulted move.
  EXPECT_EQ(MoveReplace(m_files, target, source), 0);  // the source is gone

  // The fault seam makes the move fail and leaves both files alone.
  WriteTestFile(source, "newer");
  // Just the replace operation fails, and for the rest of the test, since the fault lives until
  // the end of the scope.
  testing_support::ScopedFileFault fault(
      m_files, [](FileOperation operation, const std::string&) { return operation == FileOperation::kReplace; });
  EXPECT_EQ(MoveReplace(m_files, target, source), 0);
  EXPECT_EQ(ReadTestFile(target), "new");
  EXPECT_EQ(ReadTestFile(source), "newer");
}

TEST_F(FileHelpersTest, CanOpenForWritingOnlyAFreeExistingFile) {
  const std::string file = WriteTestFile(Path("free.txt"), "content");
  EXPECT_EQ(CanOpenForWriting(file), 1);
  EXPECT_EQ(ReadTestFile(file), "content");  // never truncated
  EXPECT_EQ(CanOpenForWriting(Path("missing.txt")), 0);
  EXPECT_FALSE(Exists(Path("missing.txt")));  // never created
  // A folder exists but is no file to write, so the probe must refuse it too.
  EXPECT_EQ(CanOpenForWriting(m_sandbox.Root()), 0);  // a folder
  EXPECT_EQ(CanOpenForWriting(""), 0);
  // 260 UTF-16 units or longer is refused before the file system is asked.
  EXPECT_EQ(CanOpenForWriting(file + std::string(260, 'x')), 0);

  // Held open for writing (here by this process).
  std::FILE* holder = platform::OpenFile(file, "r+b");
  // An assertion that ends the test here, because the handle is passed to fclose below.
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(CanOpenForWriting(file), 0);
  std::fclose(holder);
  EXPECT_EQ(CanOpenForWriting(file), 1);
}

TEST_F(FileHelpersTest, ARunningProgramIsInUse) {
  // The copy takes over the helper program's extension, so that it can be started under its new
  // name where the system goes by extensions.
  const std::string program = Path("running" + fs::path(testing_support::ProgramBeside("zentu-test-sleeper")).extension().string());
  fs::copy_file(platform::PathFromUtf8(testing_support::ProgramBeside("zentu-test-sleeper")),
                platform::PathFromUtf8(program));
  // The permission is added to those the copy already has; without it the program could not be
  // started on a system with execute bits.
  fs::permissions(platform::PathFromUtf8(program), fs::perms::owner_exec, fs::perm_options::add);
  // Shows that the copy is free before the start, so the 0 expected later comes from the running
  // process.
  EXPECT_EQ(CanOpenForWriting(program), 1);
  const std::optional<std::uint32_t> process = platform::StartProgram(program, {"20000"});
  ASSERT_TRUE(process.has_value());
  // Wait until the program is really running from that file.
  int result = 1;
  // Starting takes a moment, so the probe is repeated up to 200 times at 10 ms, about two seconds,
  // and the loop ends at the first 0.
  for (int i = 0; i < 200 && result != 0; ++i) {
    result = CanOpenForWriting(program);
    if (result != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(result, 0);
  platform::TerminateProcessById(*process);
  EXPECT_TRUE(platform::WaitForProcessExit(*process, std::chrono::seconds(20)));
  // Allows about five more seconds for the file to become free after the exit; the check below
  // decides, not the loop.
  for (int i = 0; i < 500 && CanOpenForWriting(program) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(CanOpenForWriting(program), 1);
}

#if !defined(_WIN32)
TEST_F(FileHelpersTest, AFileAnotherProcessWritesIsInUse) {
  // The path reaches the shell as $0, the first argument after the script, so it needs no escaping
  // inside the script text. Descriptor 3 opens it for appending and stays open across the exec
  // into sleep.
  const std::string file = WriteTestFile(Path("log.txt"), "content");
  // The shell becomes the sleeper that holds the file: the process ended below is the
  // one that has it open, and nothing outlives the test.
  const std::optional<std::uint32_t> holder =
      platform::StartProgram("/bin/sh", {"-c", "exec 3>>\"$0\"; exec sleep 20", file});
  ASSERT_TRUE(holder.has_value());
  int result = 1;
  // The shell may not have opened the file yet when StartProgram returns, so the first probes may
  // still answer 1.
  for (int i = 0; i < 200 && result != 0; ++i) {
    result = CanOpenForWriting(file);
    if (result != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(platform::TerminateProcessById(*holder));
  EXPECT_TRUE(platform::WaitForProcessExit(*holder, std::chrono::seconds(20)));
  EXPECT_EQ(CanOpenForWriting(file), 1);
}
#endif

TEST_F(FileHelpersTest, DeleteFolderTreeDeletesTheSameTreeWithOrWithoutTrailingSeparator) {
  // The first round must remove the tree completely, as the second builds it again under the same
  // name.
  for (const bool trailing : {false, true}) {
    const std::string root = Path("tree");
    WriteTestFile(root + kSep + "a.txt", "a");
    WriteTestFile(root + kSep + "sub" + kSep + "deeper" + kSep + "b.txt", "b");
    // A folder without content has nothing to discard and goes straight to its own removal.
    fs::create_directories(platform::PathFromUtf8(root + kSep + "empty"));
    std::vector<std::string> lines;
    EXPECT_EQ(
        DeleteFolderTree(m_files, trailing ? root + kSep : root, [&](const std::string& l) { lines.push_back(l); }), 1);
    EXPECT_FALSE(Exists(root)) << trailing;
    // The first removal logs nothing, so an empty log shows that no retry was needed.
    EXPECT_TRUE(lines.empty());
  }
  // Nothing there: gone already, at once.
  EXPECT_EQ(DeleteFolderTree(m_files, Path("never-there")), 1);
  // An empty path is an error, unlike a folder that is missing, which counts as deleted.
  EXPECT_EQ(DeleteFolderTree(m_files, ""), 0);
}

TEST_F(FileHelpersTest, DeleteFolderTreeRetriesABlockedFolderAndLogsEachRetry) {
  struct Case {
    int blockedTries;  // removals of the folder that fail
    int maxRetries;
    int result;
    int lines;
  };
  // In the first case the first try and retries 1 and 2 fail, and retry 3 succeeds: result 1 and
  // three lines, as the successful retry is logged too. In the second the first try and both
  // retries fail: result 0 and two lines.
  for (const Case& c : {Case{3, 1000, 1, 3}, Case{100, 2, 0, 2}}) {
    const std::string root = Path("blocked");
    WriteTestFile(root + kSep + "sub" + kSep + "f.txt", "f");
    int tries = 0;
    testing_support::ScopedFileFault fault(m_files, [&](FileOperation operation, const std::string& path) {
      // The counter stands last in the condition, so removing "sub" does not use up a blocked try;
      // it moves for removals of the root alone.
      return operation == FileOperation::kRemoveEmptyFolder && path == root && ++tries <= c.blockedTries;
    });
    std::vector<std::string> lines;
    EXPECT_EQ(DeleteFolderTree(
                  m_files, root, [&](const std::string& l) { lines.push_back(l); },
                  FolderRetryPolicy{std::chrono::milliseconds(1), c.maxRetries}),
              c.result);
    // Must hold before the loop below, which indexes the lines up to the expected count.
    ASSERT_EQ(static_cast<int>(lines.size()), c.lines);
    for (int i = 0; i < c.lines; ++i)
      EXPECT_EQ(lines[i], "times:(" + std::to_string(i + 1) + "),delete file/path :(" + root + ") \n");
    EXPECT_FALSE(Exists(root + kSep + "sub"));  // the content went before the first try
    EXPECT_EQ(Exists(root), c.result == 0);
    // The fault object is still alive here, so the hook is cleared by hand; otherwise the cleanup
    // below would be blocked as well, and with the default policy it would wait 300 ms per retry.
    m_files.SetHook({});
    DeleteFolderTree(m_files, root);
  }
}

#if !defined(_WIN32)
// (Wine cannot create symbolic links; the Windows backend removes reparse points the
// same way: as entries, without entering them.)
TEST_F(FileHelpersTest, LinksInsideATreeAreRemovedOrSkippedNeverFollowed) {
  // Lies beside the product folder, so a change in it can only come through a link.
  const std::string outside = Path("outside");
  WriteTestFile(outside + kSep + "keep" + kSep + "precious.txt", "precious");
  WriteTestFile(outside + kSep + "old.dll", "outside old");
  const std::string root = Path("product");
  WriteTestFile(root + kSep + "plugin" + kSep + "old.dll", "inside old");
  // One link to a folder and one to a file, since following either would reach the files outside.
  fs::create_directory_symlink(platform::PathFromUtf8(outside), platform::PathFromUtf8(root + kSep + "linked"));
  fs::create_symlink(platform::PathFromUtf8(outside + kSep + "old.dll"), platform::PathFromUtf8(root + kSep + "file-link"));

  // "linked" is a direct entry of the root and its target holds an old.dll, so following it would
  // rename the file outside.
  EXPECT_EQ(RenameInSubfolders(m_files, root, "old.dll", "new.dll"), 1);
  EXPECT_EQ(ReadTestFile(root + kSep + "plugin" + kSep + "new.dll"), "inside old");
  EXPECT_EQ(ReadTestFile(outside + kSep + "old.dll"), "outside old");
  EXPECT_FALSE(Exists(outside + kSep + "new.dll"));

  EXPECT_EQ(DeleteFolderTree(m_files, root), 1);
  EXPECT_FALSE(Exists(root));
  EXPECT_EQ(ReadTestFile(outside + kSep + "keep" + kSep + "precious.txt"), "precious");
  EXPECT_EQ(ReadTestFile(outside + kSep + "old.dll"), "outside old");

  // A link given as the tree itself: only the link goes.
  fs::create_directory_symlink(platform::PathFromUtf8(outside), platform::PathFromUtf8(root));
  // The trailing separator matters here: left in place, it would make the path name the folder
  // behind the link instead of the link.
  EXPECT_EQ(DeleteFolderTree(m_files, root + kSep), 1);
  EXPECT_FALSE(Exists(root));
  EXPECT_EQ(ReadTestFile(outside + kSep + "keep" + kSep + "precious.txt"), "precious");
}
#endif

TEST_F(FileHelpersTest, RenameInSubfoldersRenamesInDirectSubfoldersOnly) {
  const std::string root = Path("skins");
  WriteTestFile(root + kSep + "old.ini", "root file");
  WriteTestFile(root + kSep + "blue" + kSep + "old.ini", "blue");
  WriteTestFile(root + kSep + "red" + kSep + "old.ini", "red");
  WriteTestFile(root + kSep + "red" + kSep + "new.ini", "red kept");  // not replaced
  // Two levels below the root, one deeper than the renaming reaches.
  WriteTestFile(root + kSep + "green" + kSep + "deep" + kSep + "old.ini", "deep");
  // The result is 1 although "red" keeps both its files and "green" has no old.ini directly
  // inside: single renames do not count towards it.
  EXPECT_EQ(RenameInSubfolders(m_files, root + kSep, "old.ini", "new.ini"), 1);
  EXPECT_EQ(ReadTestFile(root + kSep + "old.ini"), "root file");
  EXPECT_EQ(ReadTestFile(root + kSep + "blue" + kSep + "new.ini"), "blue");
  EXPECT_EQ(ReadTestFile(root + kSep + "red" + kSep + "new.ini"), "red kept");
  // The refused rename leaves the source under its old name, so neither content is lost.
  EXPECT_EQ(ReadTestFile(root + kSep + "red" + kSep + "old.ini"), "red");
  EXPECT_EQ(ReadTestFile(root + kSep + "green" + kSep + "deep" + kSep + "old.ini"), "deep");
  EXPECT_EQ(RenameInSubfolders(m_files, "", "old.ini", "new.ini"), 0);
}

}  // namespace
