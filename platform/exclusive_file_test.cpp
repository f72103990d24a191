#include "platform/exclusive_file.h"

#include <gtest/gtest.h>

#include "testing/state_root_sandbox.h"

namespace {

using platform::ExclusiveFile;

class ExclusiveFileTest : public testing_support::SandboxTest {
 protected:
  std::string Path(const std::string& name) const { return m_sandbox.Folder("files") + "/" + name; }
};

TEST_F(ExclusiveFileTest, AHeldFileCannotBeOpenedAgainUntilItIsClosed) {
  const std::string path = Path("held.txt");
  auto writer = ExclusiveFile::OpenForAppend(path);
  ASSERT_NE(writer, nullptr);
  // These opens come from the same process as the holder, so the hold must work between objects,
  // not just between processes.
  EXPECT_EQ(ExclusiveFile::OpenForAppend(path), nullptr);
  EXPECT_EQ(ExclusiveFile::OpenExisting(path), nullptr);
  writer.reset();
  EXPECT_NE(ExclusiveFile::OpenExisting(path), nullptr);
}

TEST_F(ExclusiveFileTest, AppendKeepsWhatIsThereAndOpenExistingNeedsTheFile) {
  const std::string path = Path("lines.txt");
  EXPECT_EQ(ExclusiveFile::OpenExisting(path), nullptr);
  for (const char* line : {"one\r\n", "two\r\n"}) {
    // The object closes at the end of each pass; otherwise the second open would find the file
    // held.
    auto file = ExclusiveFile::OpenForAppend(path);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Append(line));
  }
  auto file = ExclusiveFile::OpenExisting(path);
  ASSERT_NE(file, nullptr);
  std::string content;
  ASSERT_TRUE(file->ReadAll(content));
  EXPECT_EQ(content, "one\r\ntwo\r\n");
  ASSERT_TRUE(file->Truncate());
  ASSERT_TRUE(file->ReadAll(content));
  EXPECT_EQ(content, "");
  // Let go first, since on Windows share mode 0 shuts out plain readers too.
  file.reset();
  EXPECT_EQ(testing_support::ReadTestFile(path), "");
}

TEST_F(ExclusiveFileTest, ReadTailGivesTheLastBytesAndSizeCountsThemAll) {
  const std::string path = Path("tail.txt");
  auto file = ExclusiveFile::OpenForAppend(path);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Append("0123456789"));
  EXPECT_EQ(file->Size(), 10u);
  std::string content;
  ASSERT_TRUE(file->ReadTail(4, content));
  EXPECT_EQ(content, "6789");
  ASSERT_TRUE(file->ReadTail(100, content));
  EXPECT_EQ(content, "0123456789");
  ASSERT_TRUE(file->Append("ab"));
  ASSERT_TRUE(file->ReadTail(3, content));
  EXPECT_EQ(content, "9ab") << "reading moved nothing that appending relies on";
}

}  // namespace
