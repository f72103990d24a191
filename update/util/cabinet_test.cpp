/*
 * Extracts cabinets written on the spot into a sandbox folder and compares the return value, the
 * logged lines and the files on disk with what is expected. The fixture turns relative names into
 * sandbox paths and writes the cabinets; a folder listing then shows stray files as well as
 * missing ones. Good cabinets come first, then unusable arguments, hostile entry names, damaged
 * data and a gate that says no. In the failing cases an extraction returns 0, yet files completed
 * before the failure may stay.
 */
#include "update/util/cabinet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "platform/filesystem.h"
#include "testing/cabinet_writer.h"
#include "testing/state_root_sandbox.h"

namespace {

using testing_support::CabinetEntry;
using testing_support::ReadTestFile;
using testing_support::WriteTestFile;
constexpr char kSep = platform::kPathSeparator;
namespace fs = std::filesystem;

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Random bytes
// hardly compress, which keeps the cabinet's data large.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// Every file below a folder, relative, with forward slashes.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // The error_code forms do not throw: a folder that is missing or cannot be opened gives an empty
  // list, so callers can list a target that was never made.
  for (auto it = fs::recursive_directory_iterator(platform::PathFromUtf8(folder), error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    if (!it->is_directory()) files.push_back(it->path().lexically_relative(platform::PathFromUtf8(folder)).generic_string());
  // Directory iteration has no fixed order; sorting lets the tests compare with literal lists.
  std::sort(files.begin(), files.end());
  return files;
}

class CabinetTest : public testing_support::SandboxTest {
 protected:
  std::string Path(const std::string& relative) const { return m_sandbox.Root() + kSep + relative; }
  // Returns the full path, so the call can stand directly as an argument of ExtractCabinet. A
  // failed write is reported but does not stop the test.
  std::string Cabinet(const std::string& name, const std::vector<CabinetEntry>& entries) {
    const std::string path = Path(name);
    EXPECT_TRUE(testing_support::WriteCabinet(path, entries));
    return path;
  }
};

TEST_F(CabinetTest, EveryFileLandsInTheTargetFolderWithOrWithoutTrailingSeparator) {
  // 500 KiB in total. An MSZIP block holds at most 32 KiB of content, so this file needs at least
  // 16 blocks and has to be joined correctly across their borders.
  const std::string big = RandomBytes(300 * 1024, 1) + std::string(200 * 1024, 'z');  // several blocks
  const std::string cabinet =
      Cabinet("product.cab", {{"core.dll", big}, {"empty.txt", ""}, {"skin\\blue\\colors.ini", "[blue]"}});
  for (const bool trailing : {false, true}) {
    // The passes use separate folders, "out2" and then "out1", so the second cannot succeed on
    // files left by the first. None of the three levels exists yet, so the extraction must create
    // them.
    const std::string target = Path(std::string("out") + (trailing ? "1" : "2") + kSep + "deep" + kSep + "er");
    std::vector<std::string> logged;
    EXPECT_EQ(ExtractCabinet(trailing ? target + kSep : target, cabinet, [&](const std::string& l) { logged.push_back(l); }), 1);
    EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"core.dll", "empty.txt", "skin/blue/colors.ini"}));
    // Compared inside EXPECT_TRUE, so a mismatch does not print half a megabyte of binary data.
    EXPECT_TRUE(ReadTestFile(target + kSep + "core.dll") == big);
    EXPECT_EQ(ReadTestFile(target + kSep + "skin" + kSep + "blue" + kSep + "colors.ini"), "[blue]");
    EXPECT_TRUE(logged.empty());
  }
  // An existing file is replaced.
  const std::string target = Path("out1");
  // Lies directly in "out1", above the "deep/er" folder that the loop filled.
  WriteTestFile(target + kSep + "core.dll", "old");
  EXPECT_EQ(ExtractCabinet(target, Cabinet("one.cab", {{"core.dll", "new"}})), 1);
  EXPECT_EQ(ReadTestFile(target + kSep + "core.dll"), "new");
}

TEST_F(CabinetTest, EmptyArgumentsAndUnreadableCabinetsFailWithoutTouchingTheDisk) {
  const std::string cabinet = Cabinet("a.cab", {{"a.txt", "a"}});
  EXPECT_EQ(ExtractCabinet("", cabinet), 0);
  // An empty cabinet path must be noticed before the target folder is created, as the next check
  // shows.
  EXPECT_EQ(ExtractCabinet(Path("never"), ""), 0);
  EXPECT_FALSE(fs::exists(platform::PathFromUtf8(Path("never"))));
  EXPECT_EQ(ExtractCabinet(Path("out"), Path("missing.cab")), 0);
  EXPECT_EQ(ExtractCabinet(Path("out"), WriteTestFile(Path("not.cab"), "not a cabinet at all")), 0);
  // Holds whether or not the failed calls made the folder, since a missing one lists as empty.
  EXPECT_TRUE(FilesBelow(Path("out")).empty());
  EXPECT_NE(CabinetLastError(), 0u);
}

TEST_F(CabinetTest, EntriesThatLeaveTheTargetFolderAreRefusedAndLogged) {
  for (const std::string hostile :
       {"..\\evil.txt", "sub\\..\\..\\evil.txt", "..", "\\evil.txt", "/evil.txt", "C:\\evil.txt", "c:evil.txt",
        "good.txt:stream", "sub/../../evil.txt"}) {
    // The name check is tested on its own first, then the same name goes through a whole
    // extraction.
    EXPECT_FALSE(IsSafeCabinetEntryName(hostile)) << hostile;
    // Clears the previous round's output; otherwise an old good.txt could hide that this round
    // wrote none.
    fs::remove_all(platform::PathFromUtf8(m_sandbox.Root() + kSep + "install"));
    // The parent of the target. A name that climbs one level too far would land here as "evil.txt"
    // and show up in the listing.
    const std::string before = Path("install");
    const std::string target = Path("install" + std::string(1, kSep) + "product");
    // The harmless entry comes first, so the test can tell a refusal in the middle of a cabinet
    // from a cabinet rejected as a whole.
    const std::string cabinet = Cabinet("hostile.cab", {{"good.txt", "good"}, {hostile, "evil"}});
    std::vector<std::string> logged;
    EXPECT_EQ(ExtractCabinet(target, cabinet, [&](const std::string& l) { logged.push_back(l); }), 0) << hostile;
    // Must be an ASSERT: logged[0] is read below and does not exist if nothing was logged.
    ASSERT_EQ(logged.size(), 1u) << hostile;
    // (The writer stores "/" as "\\", as cabinets name folders.)
    std::string stored = hostile;
    for (char& c : stored)
      if (c == '/') c = '\\';
    EXPECT_EQ(logged[0], "[error]refused cabinet entry " + stored + " in " + cabinet + ": outside the target folder.");
    // The entry before it stays; nothing lands outside the target folder.
    EXPECT_EQ(FilesBelow(before), std::vector<std::string>{"product/good.txt"}) << hostile;
    // Covers the sandbox root too, which lies above the folder listed before.
    EXPECT_FALSE(fs::exists(platform::PathFromUtf8(Path("evil.txt"))));
  }
  for (const std::string fine : {"a..b.txt", "..x\\y", "sub\\.hidden"}) EXPECT_TRUE(IsSafeCabinetEntryName(fine)) << fine;
}

TEST_F(CabinetTest, ADamagedCabinetNeverLeavesHalfAFileUnderItsName) {
  const std::string first = RandomBytes(40 * 1024, 2);
  std::string second;  // compressible: its blocks are deflated
  // The numbers run 0, 919, 838 and so on, and repeat after 1000 lines: varied text that still
  // compresses well. At about 23,000 lines the product stays far below the int limit.
  for (int i = 0; second.size() < 200 * 1024; ++i) second += "line " + std::to_string(i * 7919 % 1000) + "\n";
  std::string bytes = testing_support::MakeCabinet({{"first.dll", first}, {"second.dll", second}});
  ASSERT_FALSE(bytes.empty());
  struct Damage {
    const char* name;
    std::string bytes;
  };
  // Every MSZIP block of the second file loses its "CK" signature.
  std::string corrupted = bytes;
  // Overwriting one byte keeps the length, so the sizes and offsets in the header still fit and
  // only the block data is wrong. The search resumes two bytes on, behind the pair just changed.
  for (std::size_t at = corrupted.find("CK", bytes.size() / 2); at != std::string::npos; at = corrupted.find("CK", at + 2))
    corrupted[at] = 'X';
  for (const Damage& damage : {Damage{"corrupted", corrupted}, Damage{"truncated", bytes.substr(0, bytes.size() * 2 / 3)}}) {
    const std::string target = Path(std::string("out-") + damage.name);
    // An older file under the damaged entry's name: the failed extraction must leave it as it was,
    // neither emptied nor partly overwritten.
    WriteTestFile(target + kSep + "second.dll", "old second");
    const std::string cabinet = WriteTestFile(Path(std::string(damage.name) + ".cab"), damage.bytes);
    EXPECT_EQ(ExtractCabinet(target, cabinet), 0) << damage.name;
    EXPECT_TRUE(ReadTestFile(target + kSep + "second.dll") == "old second") << damage.name;
    // Whatever came before the damage is whole; nothing else, no temporary file, is left.
    const std::vector<std::string> files = FilesBelow(target);
    // Two outcomes are accepted, because the damage may strike before or after first.dll is
    // complete.
    EXPECT_TRUE(files == std::vector<std::string>{"second.dll"} ||
                files == (std::vector<std::string>{"first.dll", "second.dll"}))
        << damage.name;
    // With two files the list above has already shown that the other one is first.dll; if it
    // exists, it must be complete.
    if (files.size() == 2) {
      EXPECT_TRUE(ReadTestFile(target + kSep + "first.dll") == first) << damage.name;
    }
  }
}

TEST_F(CabinetTest, TheGateCanRefuseAFile) {
  const std::string cabinet = Cabinet("two.cab", {{"a.txt", "a"}, {"b.txt", "b"}});
  const std::string target = Path("out");
  std::vector<std::string> asked;
  // The path is recorded before the answer, so the size is 1 for a.txt (1 < 2, allowed) and 2 for
  // b.txt (2 < 2 is false, refused).
  EXPECT_EQ(ExtractCabinet(target, cabinet, {}, [&](const std::string& full) {
              asked.push_back(full);
              return asked.size() < 2;
            }),
            0);
  // The gate is given the full target path, not the name stored in the cabinet.
  EXPECT_EQ(asked, (std::vector<std::string>{target + kSep + "a.txt", target + kSep + "b.txt"}));
  EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"a.txt"});
}

}  // namespace
