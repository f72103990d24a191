// The updater killed in the middle of an installation, at each of its file operations
// in turn and from outside at moments spread over the installation, then started
// again: the product is always the old version or the new one, byte for byte; and when
// the product's own installer ran in between, what it put there stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>
#include <set>
#include <sstream>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "testing/test_programs.h"
#include "testing/update_server_fixture.h"
#include "update/util/file_operations.h"
#include "update/util/install_settings.h"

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
  // The run logs that the programs wrote, of every day.
  std::string RunLogOfPrograms() const {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(platform::PathFromUtf8(DataFolder()), error))
      if (platform::PathToUtf8(entry.path().filename()).rfind("update2", 0) == 0)
        text += testing_support::ReadTestFile(platform::PathToUtf8(entry.path()));
    return text;
  }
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

  // A release of many files, so that an installation takes long enough to be cut off
  // at many moments: replaced files in three folders, new ones in new folders.
  std::string PutLargerRelease() {
    std::map<std::string, std::string> files;
    std::string list;
    for (int i = 0; i < 90; ++i) {
      const std::string folder = "bin\\m" + std::to_string(i % 3);
      const std::string name = folder + "\\file" + std::to_string(i) + ".dll";
      std::string path = m_installFolder + name;
      std::replace(path.begin(), path.end(), '\\', kSep);
      testing_support::WriteTestFile(path, "old " + std::to_string(i));
      list += name + ":3.5.0.4:1:0\r\n";
      files[name] = std::string(30000 + i, static_cast<char>('a' + i % 26));
      files["skin\\s" + std::to_string(i % 3) + "\\new" + std::to_string(i) + ".ini"] = "new " + std::to_string(i);
    }
    testing_support::WriteTestFile(m_installFolder + "allverx.dat", list);
    zentu_tools::ReleaseSpec spec;
    spec.updaterVersion = "1.0.0.1";
    PutBuiltRelease(files, spec);
    return m_sandbox.Root() + kSep + "new-product" + kSep;
  }

  // Downloads the release and keeps it for installation: the state every case starts from.
  void SaveDownload() {
    platform::SetEnv("ZENTU_WIZARD_BUTTONS", "next,cancel");
    ASSERT_EQ(platform::RunProgramAndWait(testing_support::ProgramBeside("update"), {"uicheck"},
                                          m_sandbox.Root() + kSep + "output.txt", testing_support::kProgramTimeLimit),
              0);
    CopyTree(Without(m_installFolder), m_savedInstall);
    CopyTree(DataFolder(), m_savedData);
  }
  void RestoreDownload() {
    CopyTree(m_savedInstall, Without(m_installFolder));
    CopyTree(m_savedData, DataFolder());
  }
  // Starts `update update`, waits until its installation has begun (its journal is
  // there) and then for the given time, and kills it. The time the installation ran.
  std::chrono::milliseconds KillDuringTheInstallation(std::optional<std::chrono::milliseconds> after) {
    platform::SetEnv("ZENTU_WIZARD_BUTTONS", "");
    const auto process = platform::StartProgram(testing_support::ProgramBeside("update"), {"update"});
    EXPECT_TRUE(process);
    if (!process) return {};
    const std::string journal = DataFolder() + kSep + kJournalFileName;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::error_code error;
    while (!fs::exists(platform::PathFromUtf8(journal), error) && std::chrono::steady_clock::now() < deadline &&
           !platform::WaitForProcessExit(*process, std::chrono::milliseconds(0)))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto began = std::chrono::steady_clock::now();
    auto ended = began;
    if (after) {
      std::this_thread::sleep_for(*after);
      platform::TerminateProcessById(*process);
    } else {
      // Uninterrupted: the installation lasts until its journal goes.
      while (fs::exists(platform::PathFromUtf8(journal), error) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      ended = std::chrono::steady_clock::now();
    }
    EXPECT_TRUE(platform::WaitForProcessExit(*process, std::chrono::minutes(2)));
    return std::chrono::duration_cast<std::chrono::milliseconds>(ended - began);
  }

  std::string m_savedInstall = m_sandbox.Root() + kSep + "saved-install";
  std::string m_savedData = m_sandbox.Root() + kSep + "saved-data";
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
    const std::string ran = operations + std::to_string(at);
    platform::SetEnv("ZENTU_TEST_OPERATIONS_FILE", ran);
    ASSERT_EQ(Run("zentu-test-crashing-update", "update"), kCrashExitCode)
        << "the operations of this run:\n" << testing_support::ReadTestFile(ran) << "\nof the listing run:\n"
        << testing_support::ReadTestFile(operations);
    platform::UnsetEnv("ZENTU_TEST_OPERATIONS_FILE");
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

TEST_F(InterruptedInstallProgramTest, KilledFromOutsideAtSpreadOutMomentsTheProductIsTheOldOrTheNewVersion) {
  const std::string newProduct = PutLargerRelease();
  const auto newVersion = ExpectedInstallation(newProduct);
  const auto oldVersion = InstalledWithoutSettings();
  SaveDownload();
  const std::string answer = testing_support::ReadTestFile(m_releaseFolder + kSep + "version.dat");

  // One run to its end gives the installation's length; the kills spread over it.
  const std::chrono::milliseconds length = KillDuringTheInstallation(std::nullopt);
  ASSERT_EQ(InstalledWithoutSettings(), newVersion);
  constexpr int kKills = 12;
  int undone = 0, finished = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const auto after = length * kill / kKills;
    SCOPED_TRACE("killed " + std::to_string(after.count()) + " ms into an installation of " +
                 std::to_string(length.count()) + " ms");
    RestoreDownload();
    KillDuringTheInstallation(after);

    PutRelease("version.dat", "im:3.5.0.4\r\n");
    ASSERT_EQ(Run("update", "check"), 0);
    const std::string log = RunLogOfPrograms();
    undone += log.find("[info]undoing an interrupted installation") != std::string::npos;
    finished += log.find("[info]finishing an interrupted installation") != std::string::npos;
    const auto settled = InstalledWithoutSettings();
    EXPECT_TRUE(settled == oldVersion || settled == newVersion);
    EXPECT_FALSE(fs::exists(platform::PathFromUtf8(DataFolder() + kSep + kJournalFileName)));
    PutRelease("version.dat", answer);
    ASSERT_EQ(Run("update", "update"), 0);
    EXPECT_EQ(InstalledWithoutSettings(), newVersion);
  }
  // The kills did land inside installations (the next start settled them).
  EXPECT_GT(undone + finished, 0);
  std::printf("kills: %d undone, %d finished, %d after the installation had ended\n", undone, finished,
              kKills - undone - finished);
}

TEST_F(InterruptedInstallProgramTest, AfterAReinstallByTheProductsInstallerNothingIsUndone) {
  const std::string newProduct = PutLargerRelease();
  const auto newVersion = ExpectedInstallation(newProduct);
  SaveDownload();
  // Cut off before its last cabinet, so surely before its commit (a kill after a time
  // may land after it on a busy machine, and then the installation is finished).
  const std::string operations = m_sandbox.Root() + kSep + "operations.txt";
  platform::SetEnv("ZENTU_TEST_OPERATIONS_FILE", operations);
  ASSERT_EQ(Run("zentu-test-crashing-update", "update"), 0);
  platform::UnsetEnv("ZENTU_TEST_OPERATIONS_FILE");
  std::istringstream listed(testing_support::ReadTestFile(operations));
  long lastCabinet = 0;
  for (std::string line; std::getline(listed, line);) {
    std::istringstream fields(line);
    long number = 0;
    int kind = -1;
    fields >> number >> kind;
    if (kind == static_cast<int>(FileOperation::kExtractCabinet)) lastCabinet = number;
  }
  ASSERT_GT(lastCabinet, 0);
  RestoreDownload();
  platform::SetEnv("ZENTU_TEST_CRASH_AT", std::to_string(lastCabinet));
  ASSERT_EQ(Run("zentu-test-crashing-update", "update"), kCrashExitCode);
  platform::UnsetEnv("ZENTU_TEST_CRASH_AT");
  ASSERT_TRUE(fs::exists(platform::PathFromUtf8(DataFolder() + kSep + kJournalFileName)));

  // The product's installer puts 3.6.0.1 in place over whatever it finds, and records it.
  std::error_code error;
  fs::copy(platform::PathFromUtf8(newProduct), platform::PathFromUtf8(m_installFolder),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << error.message();
  testing_support::WriteTestFile(m_installFolder + "allverx.dat",
                                 testing_support::ReadTestFile(m_releaseFolder + kSep + "allverx.dat"));
  testing_support::SetUninstallValue("im", "3.6.0.1");
  WriteInstallSetting("im", "3.6.0.1", 1);

  ASSERT_EQ(Run("update", "check"), 0);
  // What the installer put there stays; only the interrupted installation's backups go.
  auto settled = InstalledWithoutSettings();
  for (auto it = settled.begin(); it != settled.end();) it = it->first.ends_with(".backup") ? settled.erase(it) : std::next(it);
  EXPECT_EQ(settled, newVersion);
  EXPECT_EQ(InstalledWithoutSettings(), settled) << "no backup is left";
  EXPECT_NE(RunLogOfPrograms().find("installed meanwhile (3.6.0.1)"), std::string::npos) << RunLogOfPrograms();
}

}  // namespace
