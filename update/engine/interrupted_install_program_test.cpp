// The updater killed in the middle of an installation, at each of its file operations
// in turn, then started again: the product is always the old version or the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "testing/test_programs.h"
#include "testing/update_server_fixture.h"
#include "update/util/file_operations.h"

namespace {

namespace fs = std::filesystem;
constexpr char kSep = platform::kPathSeparator;
constexpr int kCrashExitCode = 86;  // the crashing updater's

class InterruptedInstallProgramTest : public testing_support::UpdateServerTest {
 protected:
  ~InterruptedInstallProgramTest() override {
    for (const char* name : {"ZENTU_WIZARD_BUTTONS", "ZENTU_TEST_CRASH_AT", "ZENTU_TEST_OPERATIONS_FILE"})
      platform::UnsetEnv(name);
  }
  std::string DataFolder() const { return *platform::DocumentsFolder() + kSep + "kovra" + kSep + "im"; }
  std::optional<int> Run(const std::string& program, const std::string& mode) {
    platform::SetEnv("ZENTU_WIZARD_BUTTONS", "");
    return platform::RunProgramAndWait(testing_support::ProgramBeside(program), {mode},
                                       m_sandbox.Root() + kSep + "output.txt", testing_support::kProgramTimeLimit);
  }
  static void CopyTree(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::remove_all(platform::PathFromUtf8(to), error);
    fs::copy(platform::PathFromUtf8(from), platform::PathFromUtf8(to), fs::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
  }
  static std::string Without(std::string folder) {
    while (!folder.empty() && folder.back() == kSep) folder.pop_back();
    return folder;
  }
};

TEST_F(InterruptedInstallProgramTest, KilledAtEachFileOperationTheProductIsTheOldOrTheNewVersion) {
  const std::string newProduct = PutFullRelease();
  const auto newVersion = ExpectedInstallation(newProduct);
  const auto oldVersion = InstalledWithoutSettings();
  // Downloaded and saved for installation: the state every case starts from.
  platform::SetEnv("ZENTU_WIZARD_BUTTONS", "next,cancel");
  ASSERT_EQ(platform::RunProgramAndWait(testing_support::ProgramBeside("update"), {"uicheck"},
                                        m_sandbox.Root() + kSep + "output.txt", testing_support::kProgramTimeLimit),
            0);
  const std::string install = Without(m_installFolder), data = DataFolder();
  const std::string savedInstall = m_sandbox.Root() + kSep + "saved-install";
  const std::string savedData = m_sandbox.Root() + kSep + "saved-data";
  CopyTree(install, savedInstall);
  CopyTree(data, savedData);

  // One uninterrupted run lists the installation's file operations.
  const std::string operations = m_sandbox.Root() + kSep + "operations.txt";
  platform::SetEnv("ZENTU_TEST_OPERATIONS_FILE", operations);
  ASSERT_EQ(Run("zentu-test-crashing-update", "update"), 0);
  platform::UnsetEnv("ZENTU_TEST_OPERATIONS_FILE");
  ASSERT_EQ(InstalledWithoutSettings(), newVersion);
  std::istringstream listed(testing_support::ReadTestFile(operations));
  std::vector<std::string> steps;
  for (std::string line; std::getline(listed, line);) steps.push_back(line);
  ASSERT_GE(steps.size(), 8u) << "backup moves, extractions, the version list, the clean-up";
  // Every change goes through the file operations, the journal's own records and flushes
  // and the saved status among them.
  std::set<int> kinds;
  for (const std::string& step : steps) kinds.insert(std::stoi(step.substr(step.find(' ') + 1)));
  for (const FileOperation kind :
       {FileOperation::kGrantAccess, FileOperation::kWriteWhole, FileOperation::kAppendRecord, FileOperation::kSetAside,
        FileOperation::kExtractCabinet, FileOperation::kWriteNew, FileOperation::kFlushChanges, FileOperation::kRemove,
        FileOperation::kDiscard})
    EXPECT_TRUE(kinds.count(static_cast<int>(kind))) << static_cast<int>(kind);

  const std::string answer = testing_support::ReadTestFile(m_releaseFolder + kSep + "version.dat");
  for (std::size_t at = 1; at <= steps.size(); ++at) {
    SCOPED_TRACE("killed before operation " + steps[at - 1]);
    CopyTree(savedInstall, install);
    CopyTree(savedData, data);
    platform::SetEnv("ZENTU_TEST_CRASH_AT", std::to_string(at));
    ASSERT_EQ(Run("zentu-test-crashing-update", "update"), kCrashExitCode);
    platform::UnsetEnv("ZENTU_TEST_CRASH_AT");

    // Started again while the server offers nothing newer: only the interrupted
    // installation is settled, one way or the other.
    PutRelease("version.dat", "im:3.5.0.4\r\n");
    ASSERT_EQ(Run("update", "check"), 0);
    const auto settled = InstalledWithoutSettings();
    EXPECT_TRUE(settled == oldVersion || settled == newVersion);
    // And once more with the new version offered: the saved download installs.
    PutRelease("version.dat", answer);
    ASSERT_EQ(Run("update", "update"), 0);
    EXPECT_EQ(InstalledWithoutSettings(), newVersion);
    EXPECT_FALSE(fs::exists(platform::PathFromUtf8(data + kSep + kJournalFileName)));
  }
}

}  // namespace
