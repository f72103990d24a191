/*
 * Fills a sandbox folder with files that should go and files that should stay, runs the purge and
 * looks at what is left. A second folder outside the root, reached through links where the
 * platform allows them, shows that the purge does not leave its root.
 */
#include "update/util/cache_purge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace {

constexpr char kSep = platform::kPathSeparator;

class CachePurgeTest : public testing_support::SandboxTest {};

TEST_F(CachePurgeTest, EveryDatFileBelowGoesAndNothingElse) {
  const std::string root = m_sandbox.Folder("data") + kSep;
  const std::string outside = m_sandbox.Folder("outside") + kSep;
  // Near misses: "notes.data" ends in "data" rather than ".dat", and "dat" is shorter than the
  // four-character suffix.
  for (const char* kept : {"update.status", "12345/RecentContactFriends.bak", "notes.data", "dat"})
    testing_support::WriteTestFile(root + kept, "keep");
  for (const char* gone : {"a.dat", "12345/msg.DAT", "12345/deep/er/x.Dat"})
    testing_support::WriteTestFile(root + gone, "gone");
  testing_support::WriteTestFile(outside + "elsewhere.dat", "outside");
  testing_support::WriteTestFile(outside + "linked.dat", "outside");
#if !defined(_WIN32)
  // Links into another folder: the folder link is not followed, the file link goes as a link.
  std::filesystem::create_directory_symlink(platform::PathFromUtf8(outside), platform::PathFromUtf8(root + "folderlink"));
  std::filesystem::create_symlink(platform::PathFromUtf8(outside + "linked.dat"), platform::PathFromUtf8(root + "link.dat"));
#endif

  CCachePurge purge;
  purge.Start(root);
  // The files are deleted on the purge's own thread, so the checks below are valid only after this
  // join.
  purge.Join();

  for (const char* kept : {"update.status", "12345/RecentContactFriends.bak", "notes.data", "dat"})
    EXPECT_EQ(testing_support::ReadTestFile(root + kept), "keep") << kept;
  // symlink_status looks at the link itself; plain exists would follow link.dat to its target. On
  // Windows link.dat was never created, so its check holds anyway.
  for (const char* gone : {"a.dat", "12345/msg.DAT", "12345/deep/er/x.Dat", "link.dat"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(platform::PathFromUtf8(root + gone)))) << gone;
  EXPECT_EQ(testing_support::ReadTestFile(outside + "elsewhere.dat"), "outside");
  EXPECT_EQ(testing_support::ReadTestFile(outside + "linked.dat"), "outside");
}

TEST_F(CachePurgeTest, AMissingOrEmptyRootDeletesNothing) {
  EXPECT_EQ(DeleteDatFiles(""), 0);
  // A missing root counts as a folder without entries, not as an error.
  EXPECT_EQ(DeleteDatFiles(m_sandbox.Root() + kSep + "missing"), 0);
}

}  // namespace
