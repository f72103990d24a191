// Test-only: runs of the updater as its command line starts them, on the machine and
// against the server of EngineServerTest, for tests of what reads the engine's state
// (the dialog). The engine reaches each state through its own requests: from the
// server's version answer, a download that an earlier run kept for installation, and
// an installation of it that comes through or stops.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/exclusive_file.h"
#include "platform/filesystem.h"
#include "platform/message_box.h"
#include "testing/cabinet_writer.h"
#include "testing/engine_server_fixture.h"
#include "testing/engine_states.h"
#include "update/engine/update_status_codec.h"

namespace testing_support {

// What a run starts from.
struct RunSetup {
  // The command line's request: "uicheck", "check" (no window) or "update" (which
  // installs a loaded download at once).
  std::string mode = "uicheck";
  // The server's version answer; none: the server has no version.dat.
  std::optional<std::string> versionAnswer;
  // A download that an earlier run kept for installation; the run loads it when the
  // server offers something newer.
  std::optional<UpdateStatusData> kept;
  // Who hears the run's notices.
  IUpdateNotify* notify = nullptr;
};

class EngineRunTest : public EngineServerTest {
 protected:
  ~EngineRunTest() override { EndEngine(); }  // before the boxes it shows

  // m_engine becomes the engine of a new run, started by Run("update <mode>"). The one
  // before ends first: a run holds the machine's single-instance mutex.
  void StartRun(const RunSetup& setup) {
    m_engine.reset();
    const std::string answer = ReleasePath("version.dat");
    if (setup.versionAnswer) {
      PutRelease("version.dat", *setup.versionAnswer);
    } else {
      std::error_code ignored;
      std::filesystem::remove(platform::PathFromUtf8(answer), ignored);
    }
    m_engine = NewRunEngine(Services());
    std::error_code ignored;
    std::filesystem::remove(platform::PathFromUtf8(m_engine->StatusFilePath()), ignored);
    if (setup.kept) WriteTestFile(m_engine->StatusFilePath(), CUpdateStatusCodec::Encode(*setup.kept));
    const std::vector<std::string> args = {"update", setup.mode};
    EXPECT_EQ(m_engine->Run(args, setup.notify), 1) << RunLog();
  }

  // The install request over what the run loaded, with the archives of its first
  // `archives` rows in the update folder (each holding "new <name>"). All of them: the
  // installation comes through. Fewer: it stops at the first row without one, or, with
  // fileInUse, at that row's file of the product, held open by another program while the
  // user tries again until the updater gives up; then it is recovered.
  void InstallLoaded(std::size_t archives, bool fileInUse = false) {
    const CUpdateConfig& config = m_engine->m_config;
    const std::vector<CDataFile> rows = m_engine->m_updateList;
    std::string list;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string name = rows[i].Name();
      list += name + ":" + rows[i].Version() + "\r\n";
      if (i < archives) {
        EXPECT_TRUE(WriteCabinet(config.m_updateFolder + name + ".dat", {{name, "new " + name}}));
      }
    }
    // What the download fetched with the archives, and the server's post-setup commands.
    WriteTestFile(config.m_updateFolder + "allverx.dat", list);
    PutRelease("postsetup.dat", "");
    std::unique_ptr<platform::ExclusiveFile> held;
    if (fileInUse && archives < rows.size()) {
      const std::string file = config.m_installFolder + rows[archives].Name();
      WriteTestFile(file, "old");
      held = platform::ExclusiveFile::OpenExisting(file);
      EXPECT_NE(held, nullptr);
      m_boxes = std::make_unique<platform::ScriptedMessageBox>(
          std::vector<int>{platform::kIdTryAgain, platform::kIdTryAgain, platform::kIdTryAgain});
    } else {
      m_boxes = std::make_unique<platform::ScriptedMessageBox>();
    }
    m_messageBox.AnswerWith(m_boxes.get());
    m_engine->OnInstallRequest();
  }

 private:
  std::string ReleasePath(const std::string& name) const {
    return m_server ? m_server->ReleaseFolder() + platform::kPathSeparator + name : std::string();
  }

  std::unique_ptr<platform::ScriptedMessageBox> m_boxes;
};

}  // namespace testing_support
