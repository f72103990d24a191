/*
 * Checks the path cutting as pure text and the folder creation on disk inside a sandbox.
 */
#include "update/util/folder_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"

namespace {

TEST(FolderPaths, GetParentPathCutsAtTheLastSeparator) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {{"C:\\a\\b.txt", "C:\\a"}, {"a/b", "a"}, {"name", ""}, {"a/b\\c/d", "a/b"}, {"\\x", ""}};
  for (const auto& c : cases) {
    // The old content must be overwritten even where the path has no separator.
    std::string parent = "stale";
    EXPECT_EQ(GetParentPath(c.path, parent), 1);
    EXPECT_EQ(parent, c.parent) << c.path;
  }
  EXPECT_EQ(FolderOfPath("D:\\Apps\\Product\\uninst.exe"), "D:\\Apps\\Product\\");
  EXPECT_EQ(FolderOfPath("uninst.exe"), "");
}

TEST(FolderPaths, CreateFolderTreeMakesEveryMissingLevelAndStopsAtAFile) {
  testing_support::StateRootSandbox sandbox;
  constexpr char sep = platform::kPathSeparator;
  const std::string deep = sandbox.Root() + sep + "one" + sep + "two" + sep + "three";
  EXPECT_EQ(CreateFolderTree(deep), 1);
  EXPECT_TRUE(std::filesystem::is_directory(platform::PathFromUtf8(deep)));
  // A repeated call succeeds because the existing folder is found before anything is created.
  EXPECT_EQ(CreateFolderTree(deep), 1);
  const std::string file = testing_support::WriteTestFile(sandbox.Root() + sep + "file", "x");
  // A regular file cannot hold folders, so the call fails whether or not the recursion climbs as
  // far as that file.
  EXPECT_EQ(CreateFolderTree(file + sep + "a" + sep + "b"), 0);
  EXPECT_EQ(CreateFolderTree(""), 0);
}

}  // namespace
