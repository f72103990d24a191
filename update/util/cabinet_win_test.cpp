// The Setup API backend on cabinets that the build made with gcab (test-cabinets beside
// the test program).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "update/util/cabinet.h"

namespace {

using testing_support::ReadTestFile;
constexpr char kSep = platform::kPathSeparator;
namespace fs = std::filesystem;

std::string BuiltCabinet(const std::string& name) {
  const fs::path beside = platform::PathFromUtf8(testing_support::ProgramBeside("zentu-test-sleeper")).parent_path();
  return platform::PathToUtf8(beside / "test-cabinets" / name);
}

std::string CoreContent() {
  std::string content;
  for (int i = 0; i < 5000; ++i) content += "line of the core library\n";
  return content;
}

class CabinetWinTest : public testing_support::SandboxTest {};

TEST_F(CabinetWinTest, SetupApiExtractsEveryFileWithOrWithoutTrailingSeparator) {
  for (const bool trailing : {false, true}) {
    const std::string target = m_sandbox.Root() + kSep + (trailing ? "a" : "b") + kSep + "deep";
    ASSERT_EQ(ExtractCabinet(trailing ? target + kSep : target, BuiltCabinet("plain.cab")), 1);
    EXPECT_TRUE(ReadTestFile(target + kSep + "core.dll") == CoreContent());
    EXPECT_TRUE(fs::exists(platform::PathFromUtf8(target + kSep + "empty.txt")));
    EXPECT_EQ(ReadTestFile(target + kSep + "skin" + kSep + "blue" + kSep + "colors.ini"), "[blue]\n");
  }
  EXPECT_EQ(ExtractCabinet("", BuiltCabinet("plain.cab")), 0);
  EXPECT_EQ(ExtractCabinet(m_sandbox.Root() + kSep + "c", BuiltCabinet("missing.cab")), 0);
  // (A damaged cabinet is left to the Linux tests: the Setup API of Wine here may crash
  // on damaged data.)
}

// Windows ends the iteration at the refused file; Wine skips it and goes on. Either
// way the refused file is not written and the extraction fails.
TEST_F(CabinetWinTest, TheGateRefusesAFileAndTheExtractionFails) {
  const std::string target = m_sandbox.Root() + kSep + "gated";
  int asked = 0;
  EXPECT_EQ(ExtractCabinet(target, BuiltCabinet("plain.cab"), {}, [&](const std::string&) { return ++asked < 2; }), 0);
  EXPECT_GE(asked, 2);
  EXPECT_TRUE(fs::exists(platform::PathFromUtf8(target + kSep + "core.dll")));
  EXPECT_FALSE(fs::exists(platform::PathFromUtf8(target + kSep + "empty.txt")));
}

}  // namespace
