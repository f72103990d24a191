// The per-file routing that both cabinet backends share.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"
#include "update/util/cabinet.h"

namespace {

// The separator differs by platform, so expected paths are built with it, while entry names below
// keep the backslash that cabinets use.
constexpr char kSep = platform::kPathSeparator;

TEST(CabinetRoutingTest, ComposedNamesHaveOneSeparatorAndAreCutAt259Units) {
  const std::string folder = std::string("C:") + kSep + "Zentu";
  EXPECT_EQ(ComposeCabinetTarget(folder, "a.dll"), folder + kSep + "a.dll");
  // A trailing separator on the folder is not doubled, and the backslash inside the entry name
  // becomes the platform's separator.
  EXPECT_EQ(ComposeCabinetTarget(folder + kSep, "bin\\a.dll"), folder + kSep + "bin" + kSep + "a.dll");
  // The folder has 8 characters and the separator is one more, so 309 units are composed and 50 of
  // them are cut.
  EXPECT_EQ(ComposeCabinetTarget(folder, std::string(300, 'n')).size(), 259u);
}

class CabinetRoutingSandboxTest : public testing_support::SandboxTest {};

TEST_F(CabinetRoutingSandboxTest, NamesThatLeaveTheFolderAreRefusedOthersGetTheirFolders) {
  const std::string target = m_sandbox.Root() + kSep + "install" + kSep + "product";
  platform::ConfinedTree tree;
  // The names climb out through "..", start at a root or a drive, carry a colon, or are empty.
  for (const std::string name : {"..\\evil.txt", "sub\\..\\..\\evil.txt", "..", "\\evil.txt", "/evil.txt",
                                 "C:\\evil.txt", "c:evil.txt", "good.txt:stream", ""}) {
    std::vector<std::string> logged;
    EXPECT_EQ(RouteCabinetFile(target, name, "x.cab", [&](const std::string& l) { logged.push_back(l); }, {}, tree), "")
        << name;
    // Comparing the whole vector also demands that a refusal logs exactly one line.
    EXPECT_EQ(logged, std::vector<std::string>{"[error]refused cabinet entry " + name +
                                               " in x.cab: outside the target folder."});
  }
  // The target folder itself is made for every file, as the Setup API's callback does.
  EXPECT_TRUE(std::filesystem::is_directory(platform::PathFromUtf8(target)));
  EXPECT_EQ(RouteCabinetFile(target, "skin\\blue\\a.ini", "x.cab", {}, {}, tree),
            target + kSep + "skin" + kSep + "blue" + kSep + "a.ini");
  EXPECT_TRUE(std::filesystem::is_directory(platform::PathFromUtf8(target + kSep + "skin" + kSep + "blue")));
  // Two dots refuse a name when they are a whole component; within a longer one they are ordinary
  // characters.
  for (const std::string name : {"a..b.txt", "..x\\y", "sub\\.hidden"}) EXPECT_TRUE(IsSafeCabinetEntryName(name)) << name;
}

}  // namespace
