// The clean-up after a successful installation, over the sandboxed machine's registry,
// files and processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "testing/engine_states.h"
#include "testing/engine_test.h"
#include "testing/installed_product.h"
#include "testing/notice_recorder.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "update/engine/update_engine.h"
#include "update/util/install_settings.h"
#include "update/util/update_strings.h"

namespace {

using testing_support::ReadTestFile;
using testing_support::WriteTestFile;
constexpr char kSep = platform::kPathSeparator;
// Has to stay equal to the key IsVcRuntimeInstalled opens. That constant is local to its own
// source file, so it is repeated here.
constexpr const char* kRuntimeKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{F0C3E5D1-1ADE-321E-8167-68EF0DE699A5}";

bool KeyExists(const char* subkey) {
  platform::RegKey key;
  return key.Open(platform::RegRoot::LocalMachine, subkey);
}

std::string Setting(const char* name) {
  std::string value;
  ReadInstallSetting(name, &value);
  return value;
}

// An installation of `newVersion` over `oldVersion` that came through: the engine as
// the installation leaves it, with one replaced file and its backup, a saved status and
// downloads in the update folder, and a contact file of one user in the data folder.
struct FinishedInstallation {
  // Call this before Finish or Program, which both depend on the folders it sets up. The product
  // must be installed before m_config loads, and the kept download is loaded before the leftover
  // files are written.
  void Prepare(const std::string& oldVersion, const std::string& newVersion, bool oldGenerationKey = false) {
    m_install = testing_support::InstallProduct({m_sandbox.Folder("Product") + kSep, oldVersion}, oldGenerationKey);
    m_engine.m_config.Load();
    // The set is looked up at the time of each check, so a program added to m_signed after Prepare
    // counts as signed.
    m_trust.CheckWith([this](const std::string& path, std::string& reason) {
      reason = "not signed";
      return m_signed.count(path) != 0;
    });
    // The run installs a download kept by an earlier one, the server out of reach; its
    // one file was extracted over a backup.
    UpdateStatusData kept;
    kept.serverVersion = newVersion;
    kept.serverUpdaterVersion = "1.0.0.2";
    kept.displayVersion = "3.6 Beta";
    // DeleteBackups goes by the backed-up flag of a row. No extraction runs here, so the flag is
    // set by hand to match the backup file written below.
    kept.rows = testing_support::DownloadedRows({"bin\\core.dll"}, CDataFile::kFlagBackedUp | CDataFile::kFlagExtracted);
    kept.downloadedCount = 1;
    EXPECT_EQ(testing_support::LoadKeptDownload(m_engine, kept), 1);
    WriteTestFile(m_install + "bin" + kSep + "core.dll", "new");
    WriteTestFile(m_install + "bin" + kSep + "core.dll.backup", "old");
    m_data = m_engine.m_config.m_dataFolder;
    WriteTestFile(m_data + kStatusFileName, "saved");
    WriteTestFile(m_data + kSelfCopyFileName, "copy");
    WriteTestFile(m_engine.m_config.m_updateFolder + "bin" + kSep + "core.dll.dat", "archive");
    // The two files tell the migrations apart: the contact file shows which rename took place, and
    // the cache file shows whether the purge ran.
    WriteTestFile(m_data + "someone" + kSep + "RecentContactFriends.dat", "contacts");
    WriteTestFile(m_data + "someone" + kSep + "cache" + kSep + "faces.dat", "cache");
  }
  int Finish() {
    const int result = m_engine.FinishInstall();
    // The purge is started by FinishInstall and joined here, so that the checks on the data folder
    // see its final state.
    m_engine.m_cachePurge.Join();
    return result;
  }
  // The progress texts (notice 11) in order.
  std::vector<std::string> ProgressTexts() const {
    std::vector<std::string> texts;
    for (const auto& notice : m_progress.Notices())
      if (notice.code == kNoticeProgressText) texts.push_back(notice.row);
    return texts;
  }
  // The contact file's name afterwards.
  std::string ContactFile() const {
    for (const char* name : {"RecentContactFriends.dat", "RecentContactFriends.bak", "RecentContactFriends.tmp"})
      if (!ReadTestFile(m_data + "someone" + kSep + name).empty()) return name;
    return "";
  }
  // Puts a copy of the test client into the installation under the given name, so that it can
  // really be started. Signing is only an entry in m_signed.
  std::string Program(const std::string& name, bool isSigned) {
    const std::string path = m_install + name;
    std::filesystem::copy_file(platform::PathFromUtf8(testing_support::ProgramBeside("zentu-test-client")),
                               platform::PathFromUtf8(path));
    if (isSigned) m_signed.insert(path);
    return path;
  }

  // Runs while m_engine is being initialised, so the members whose addresses it hands out have to
  // be declared above m_engine.
  UpdateServices Services() {
    UpdateServices services;
    services.messageBox = &m_boxes;
    services.trust = &m_trust;
    services.notify = &m_progress;
    services.http = m_http.get();
    m_clock.RecordSleeps();  // the retries of the unreachable server are not waited for
    services.clock = &m_clock;
    return services;
  }

  testing_support::StateRootSandbox m_sandbox;  // first: everything below lives on it
  platform::ScriptedMessageBox m_boxes;
  testing_support::ForwardingTrustCheck m_trust;
  testing_support::NoticeRecorder m_progress;
  std::unique_ptr<CHttpClientCore> m_http = testing_support::UnreachableServer();
  testing_support::ForwardingClock m_clock;
  // Declared after the services it points to, and therefore destroyed before them.
  CUpdateEngine m_engine{Services()};
  std::set<std::string> m_signed;
  std::string m_install, m_data;
};

// The set-up is a struct of its own so that the table tests can build a fresh one for each case.
class FinishInstallTest : public ::testing::Test, public FinishedInstallation {};

TEST_F(FinishInstallTest, RecordsTheVersionsAndRemovesStatusDownloadsAndBackups) {
  Prepare("3.5.0.4", "3.6.0.1");
  platform::RegKey plugin;
  // The engine only opens this key and does not create it, so the plug-in has to look installed
  // beforehand.
  ASSERT_TRUE(plugin.Create(platform::RegRoot::LocalMachine, kBrowserPluginKey));
  plugin.Close();

  ASSERT_EQ(Finish(), 1);
  EXPECT_EQ(Setting("im"), "3.6.0.1");
  EXPECT_EQ(Setting("selfUpdate"), "1.0.0.2");
  EXPECT_EQ(Setting("DisplayVersion"), "3.6 Beta");
  EXPECT_EQ(Setting("DisplayName"), "Zentu 3.6 Beta");
  EXPECT_EQ(Setting("IMUPDATE"), "0");
  EXPECT_EQ(ReadTestFile(m_install + "bin" + kSep + "core.dll"), "new");
  EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(m_install + "bin" + kSep + "core.dll.backup")));
  for (const std::string& gone : {m_data + kStatusFileName, m_data + kSelfCopyFileName, m_engine.m_config.m_updateFolder})
    EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(gone))) << gone;
  // No run-time package was shipped, so its progress text is missing and the registry step comes
  // first.
  EXPECT_EQ(ProgressTexts(),
            (std::vector<std::string>{LoadUpdateString(kStringUpdatingRegistry), LoadUpdateString(kStringCleaningUp)}));

  ASSERT_TRUE(plugin.Open(platform::RegRoot::LocalMachine, kBrowserPluginKey));
  const std::string expected = m_install + "KVBrowserProxy.dll";
  EXPECT_EQ(plugin.QueryString("Path"), expected);
  // UTF-16 text without its terminating null.
  std::uint32_t type = 0;
  const auto raw = plugin.QueryRaw("Path", &type);
  ASSERT_TRUE(raw);
  EXPECT_EQ(type, platform::kRegSz);
  // Two bytes for each UTF-16 unit; a stored terminating null would make it 2 bytes more.
  EXPECT_EQ(raw->size(), 2 * platform::text::Utf8ToUtf16(expected).size());
}

TEST_F(FinishInstallTest, WithoutThePluginKeyNothingIsWritten) {
  Prepare("3.5.0.4", "3.6.0.1");
  ASSERT_EQ(Finish(), 1);
  EXPECT_FALSE(KeyExists(kBrowserPluginKey));
}

TEST_F(FinishInstallTest, AStatusThatCannotBeRemovedFailsTheInstallationAndKeepsTheBackups) {
  Prepare("3.5.0.4", "3.6.0.1");
  // A folder in the status file's place cannot be deleted as a file.
  std::filesystem::remove(platform::PathFromUtf8(m_data + kStatusFileName));
  // Writing "inside" makes a folder with the status file's name, and one that is not empty.
  WriteTestFile(m_data + kStatusFileName + kSep + "inside", "x");
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(m_engine.m_resultCode, kResultStatusNotRemoved);
  // FinishInstall removes the status before it records versions or deletes backups. A failure
  // there must leave both the old file and the old version number, so moving either step ahead of
  // it breaks this test.
  EXPECT_EQ(ReadTestFile(m_install + "bin" + kSep + "core.dll.backup"), "old");
  EXPECT_EQ(Setting("im"), "3.5.0.4");
}

TEST_F(FinishInstallTest, MigrationsFollowTheVersionsOnEachSideOfTheThreshold) {
  struct Case {
    const char* oldVersion;
    const char* newVersion;
    bool oldKeyMoved;          // values copied to the current key, the old key deleted
    const char* contactFile;   // its name afterwards, empty when gone
    bool purged;
  };
  const Case cases[] = {
      {"3.4.0.9", "3.5.0.4", true, "", true},  // not renamed, so the purge takes it
      {"3.4.0.9", "3.5.1.0", true, "RecentContactFriends.bak", true},
      {"3.5.0.4", "3.5.1.0", false, "RecentContactFriends.tmp", true},
      {"3.5.1.0", "3.5.1.0", false, "RecentContactFriends.dat", false},  // nothing newer
      {"3.5.1.0", "3.5.0.9", false, "RecentContactFriends.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oldVersion) + " -> " + c.newVersion);
    FinishedInstallation test;
    // Both generations' keys exist: only a migration may touch the old one.
    test.Prepare(c.oldVersion, c.newVersion, true);
    // This value must turn up under the current key after a move, which shows that the values were
    // copied before the old key was deleted.
    testing_support::SetUninstallValue("Marker", "kept", true);
    ASSERT_EQ(test.Finish(), 1);
    EXPECT_EQ(KeyExists(kOldUninstallKey), !c.oldKeyMoved);
    if (c.oldKeyMoved) {
      platform::RegKey current;
      ASSERT_TRUE(current.Open(platform::RegRoot::LocalMachine, kUninstallKey));
      EXPECT_EQ(current.QueryString("Marker").value_or(""), "kept");
    }
    EXPECT_EQ(test.ContactFile(), c.contactFile);
    EXPECT_EQ(ReadTestFile(test.m_data + "someone" + kSep + "cache" + kSep + "faces.dat").empty(), c.purged);
  }
}

// Covers the paths through EnsureVcRuntime: installed already, started, refused as unsigned, and
// no package at all.
TEST_F(FinishInstallTest, TheRuntimePackageRunsOnlyWhenMissingAndSignedAndIsAlwaysDeleted) {
  struct Case {
    const char* name;
    bool installed;  // the run-time's key before the clean-up
    bool shipped;    // the package in the installation folder
    bool isSigned;
    bool ran;
    bool toldUser;
  };
  // The test client does not install the run-time, so the key is still missing after the signed
  // package ran and the user is told in that case too. Without a package the engine returns before
  // it starts, announces or shows anything.
  const Case cases[] = {
      {"already installed", true, true, true, false, false},
      {"missing, shipped and signed", false, true, true, true, true},
      {"missing, shipped unsigned", false, true, false, false, true},
      {"missing, not shipped", false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FinishedInstallation test;
    test.Prepare("3.5.0.4", "3.6.0.1");
    const std::string record = test.m_sandbox.Folder("record") + kSep + "started.txt";
    // The started program writes its arguments to this file, so an empty read means that nothing
    // was started.
    platform::SetEnv("ZENTU_TEST_RECORD_FILE", record);
    if (c.installed) {
      platform::RegKey key;
      ASSERT_TRUE(key.Create(platform::RegRoot::LocalMachine, kRuntimeKey));
      // A DWORD fits the 4-byte buffer IsVcRuntimeInstalled reads into; it only matters that the
      // value can be read.
      key.SetDword("Version", 0x0900521E);
    }
    const std::string package = test.m_install + "vcredist_x86.exe";
    if (c.shipped) test.Program("vcredist_x86.exe", c.isSigned);

    ASSERT_EQ(test.Finish(), 1);
    platform::UnsetEnv("ZENTU_TEST_RECORD_FILE");
    EXPECT_EQ(test.m_engine.IsVcRuntimeInstalled(), c.installed ? 1 : 0);
    EXPECT_EQ(ReadTestFile(record), c.ran ? "/Q\n--\n" : "");
    EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(package)));
    const bool told = !test.m_boxes.Shown().empty();
    EXPECT_EQ(told, c.toldUser);
    if (told) {
      EXPECT_NE(test.m_boxes.Shown()[0].find("Windows Installer3.1"), std::string::npos);
    }
    const std::vector<std::string> texts = test.ProgressTexts();
    const bool announced = !texts.empty() && texts[0] == LoadUpdateString(kStringInstallingRuntime);
    // The text is sent once the package is found and before its signature is checked, so an
    // unsigned package is announced as well.
    EXPECT_EQ(announced, c.shipped && !c.installed);
  }
}

}  // namespace
