#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "platform/text.h"
#include "testing/update_server_fixture.h"
#include "update/engine/update_status_codec.h"
#include "update/util/file_helpers.h"
#include "update/util/install_settings.h"

namespace {

constexpr char kSep = platform::kPathSeparator;

class UpdateStatusTest : public testing_support::UpdateServerTest {
 protected:
  void OfferProduct(const std::string& version) {
    PutRelease("version.dat", "im:" + version + "\r\nselfUpdate:1.0.0.2\r\nDisplayVersion:3.6\r\n");
  }
  static std::string Setting(const char* name) {
    std::string value;
    ReadInstallSetting(name, &value);
    return value;
  }
  static UpdateStatusData Downloaded(std::int32_t automatic) {
    UpdateStatusData status;
    status.automatic = automatic;
    status.serverVersion = "3.6.0.1";
    status.serverUpdaterVersion = "1.0.0.2";
    status.displayVersion = "3.6";
    status.downloadedCount = 2;
    for (const char* name : {"bin\\core.dll", "readme.txt"}) {
      CDataFile row;
      row.SetName(name);
      row.SetVersion("3.6.0.1");
      row.m_flags = CDataFile::kFlagRead | CDataFile::kFlagDownloaded;
      status.rows.push_back(row);
    }
    return status;
  }
  std::string StatusFile() const { return m_engine->StatusFilePath(); }
  // This run checks and downloads the release that Downloaded(0) describes.
  void DownloadRelease() {
    OfferProduct("3.6.0.1");
    PutRelease("allverx.dat", "bin\\core.dll:3.6.0.1\r\nreadme.txt:3.6.0.1\r\n");
    testing_support::WriteTestFile(m_installFolder + "allverx.dat", "bin\\core.dll:3.5.0.4\r\nreadme.txt:3.5.0.4\r\n");
    PutRelease("bin/core.dll.dat", "core");
    PutRelease("readme.txt.dat", "r");
    ASSERT_EQ(m_engine->CheckVersionOnce(), 1);
    m_engine->OnDownloadRequest();
    ASSERT_EQ(m_engine->GetState(), kNoticeReadyToInstall) << RunLog();
  }
};

TEST_F(UpdateStatusTest, ASavedDownloadIsLoadedByTheNextRun) {
  const UpdateStatusData saved = Downloaded(0);
  DownloadRelease();
  ASSERT_EQ(m_engine->m_downloaded, 1);
  ASSERT_EQ(m_engine->SaveStatusForInstall(), 1);
  EXPECT_EQ(m_engine->m_downloaded, 0);
  EXPECT_EQ(Setting("IMUPDATE"), "1");
  EXPECT_EQ(testing_support::ReadTestFile(StatusFile()), CUpdateStatusCodec::Encode(saved));

  OfferProduct("3.6.0.1");
  CUpdateEngine next(Services());
  next.m_config.Load();
  ASSERT_EQ(next.LoadStatus(), 1);
  EXPECT_EQ(next.m_serverVersion, "3.6.0.1");
  EXPECT_EQ(next.m_serverUpdaterVersion, "1.0.0.2");
  EXPECT_EQ(next.m_displayVersion, "3.6");
  EXPECT_EQ(next.m_downloadedCount, 2);
  EXPECT_EQ(next.m_updateListSize, 2);
  ASSERT_EQ(next.m_updateList.size(), 2u);
  EXPECT_EQ(next.m_updateList[1].Name(), "readme.txt");
  EXPECT_EQ(next.m_updateList[1].m_flags, 3u);
}

TEST_F(UpdateStatusTest, WhichStoredFilesAreLoaded) {
  const std::string valid = CUpdateStatusCodec::Encode(Downloaded(0));
  const std::string emptyList = [] {
    UpdateStatusData status;
    status.serverVersion = "3.6.0.1";
    return CUpdateStatusCodec::Encode(status);
  }();
  std::string hugeCount = emptyList;
  hugeCount.replace(hugeCount.size() - 2, 2, std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6));
  hugeCount += std::string(660, 'x');
  // The first text's 32767 UTF-16 units run past the end.
  const std::string malformedText = std::string("\0\0\0\0\xFF\xFE\xFF\xFF\xFF\x7F", 10) + "3.6.0.1";
  struct Case {
    const char* what;
    std::optional<std::string> file;
    const char* offered;  // null: the server cannot be asked
    int loaded;
    std::size_t rows;
    bool malformedLine;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "3.6.0.1", 0, 0, false},
      {"empty list", emptyList, "3.6.0.1", 1, 0, false},
      {"3 bytes", std::string("\0\0\0", 3), "3.6.0.1", 0, 0, false},
      {"truncated", valid.substr(0, valid.size() - 1), "3.6.0.1", 0, 0, true},
      {"malformed text", malformedText, "3.6.0.1", 0, 0, true},
      {"row count 0xFFFFFFFF", hugeCount, "3.6.0.1", 0, 0, true},
      {"server unreachable", valid, nullptr, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(platform::PathFromUtf8(StatusFile()));
    if (c.file) testing_support::WriteTestFile(StatusFile(), *c.file);
    if (c.offered) {
      OfferProduct(c.offered);
    } else {
      m_server.FailWithStatus("version.dat", 500);
    }
    CUpdateEngine engine(Services());
    engine.m_config.Load();
    EXPECT_EQ(engine.LoadStatus(), c.loaded);
    EXPECT_EQ(engine.m_updateList.size(), c.rows);
    EXPECT_EQ(engine.m_upToDate, 0);
    EXPECT_EQ(PathExists(StatusFile()), c.file ? 1 : 0);
    m_server.ClearFaults();
  }
  EXPECT_TRUE(RunLogHas("[error]update.status is malformed, ignored."));
}

TEST_F(UpdateStatusTest, NothingNewerOnTheServerClearsThePendingMarkAndKeepsTheFile) {
  testing_support::WriteTestFile(StatusFile(), CUpdateStatusCodec::Encode(Downloaded(0)));
  // Set beforehand, so that the 0 read after the load proves that the load cleared it.
  WriteInstallSetting("IMUPDATE", "1", 1);
  OfferProduct("3.5.0.4");
  EXPECT_EQ(m_engine->LoadStatus(), 0);
  EXPECT_EQ(m_engine->m_upToDate, 1);
  EXPECT_TRUE(m_engine->m_updateList.empty());
  EXPECT_EQ(Setting("IMUPDATE"), "0");
  EXPECT_TRUE(PathExists(StatusFile()));
}

TEST_F(UpdateStatusTest, AStoredAutomaticFlagMakesTheRunAutomatic) {
  testing_support::WriteTestFile(StatusFile(), CUpdateStatusCodec::Encode(Downloaded(1)));
  OfferProduct("3.6.0.1");
  ASSERT_EQ(m_engine->LoadStatus(), 1);
  EXPECT_EQ(m_engine->m_automatic, 1);
  m_engine->SendStatus("12345", "setup", 0, "");
  ASSERT_EQ(m_server.StatusReports().size(), 1u);
  // rfind with position 0 finds the text only at the very start, so this is a prefix test; t=a
  // marks an automatic run.
  EXPECT_EQ(m_server.StatusReports()[0].rfind("/im/update/stat?t=a&", 0), 0u) << m_server.StatusReports()[0];
}

TEST_F(UpdateStatusTest, RemovingForgetsTheStatusTheCopyAndTheDownloads) {
  DownloadRelease();
  ASSERT_EQ(m_engine->m_downloaded, 1);
  const std::string update = m_engine->m_config.m_updateFolder;
  testing_support::WriteTestFile(StatusFile(), "status");
  testing_support::WriteTestFile(m_engine->SelfCopyPath(), "copy");
  testing_support::WriteTestFile(update + "bin" + kSep + "core.dll.dat", "archive");
  WriteInstallSetting("IMUPDATE", "1", 1);
  EXPECT_EQ(m_engine->RemoveStatus(), 1);
  EXPECT_EQ(m_engine->m_downloaded, 0);
  EXPECT_EQ(Setting("IMUPDATE"), "0");
  EXPECT_FALSE(PathExists(StatusFile()));
  EXPECT_FALSE(PathExists(m_engine->SelfCopyPath()));
  EXPECT_FALSE(PathExists(update));
  EXPECT_EQ(m_engine->RemoveStatus(), 1);  // nothing left to remove
}

TEST_F(UpdateStatusTest, AStatusThatCannotBeDeletedEndsTheRemovalWith149) {
  const std::string update = m_engine->m_config.m_updateFolder;
  testing_support::WriteTestFile(update + "a.dat", "archive");
  // A folder in its place cannot be deleted as a file.
  testing_support::WriteTestFile(StatusFile() + kSep + "inside", "x");
  EXPECT_EQ(m_engine->RemoveStatus(), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultStatusNotRemoved);
  EXPECT_TRUE(RunLogHas("[error]failed to remove update.status!"));
  EXPECT_TRUE(PathExists(update + "a.dat"));
}

}  // namespace
