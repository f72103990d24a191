// The updater replacing its own program file, across three processes: the old updater
// downloads the new one and starts a copy of itself; the copy, once the old one has
// ended, installs the new updater and starts it; the new one waits for the copy.
#include "update/engine/self_update.h"

#include <chrono>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "update/engine/status_entries.h"
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"
#include "update/util/cabinet.h"
#include "update/util/file_helpers.h"
#include "update/util/install_settings.h"
#include "update/util/update_strings.h"

namespace {

constexpr const char* kUpdaterArchive = "RUDU.exe.dat";
constexpr const char* kUpdaterProgram = "RUDU.exe";
// Where the copy unpacks the new updater and checks it before it replaces the installed
// one: inside the installation folder, so that the move into place stays on one volume.
constexpr const char* kStagingFolderName = "rudu.new";
constexpr int kComponentUpdater = 1;

// As the arguments appear on a command line, for the run log.
std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += argument.find(' ') == std::string::npos ? argument : "\"" + argument + "\"";
  }
  return line;
}

// Whatever an earlier copy left there goes at once: nothing waits for a blocked folder.
void RemoveStagingFolder(IFileOperations& files, const std::string& folder) {
  DeleteFolderTree(files, folder, {}, FolderRetryPolicy{std::chrono::milliseconds(0), 0});
}

}  // namespace

std::vector<std::string> SelfUpdateArguments(const SelfUpdateHandOver& handOver) {
  std::vector<std::string> arguments = {handOver.mode, "tsync=" + std::to_string(handOver.waitHandle)};
  if (handOver.clientWindow != 0) arguments.push_back("ppw=" + std::to_string(handOver.clientWindow));
  if (!handOver.umOption.empty()) arguments.push_back("um=" + handOver.umOption);
  if (!handOver.uphOption.empty()) arguments.push_back("uph=" + handOver.uphOption);
  return arguments;
}

const char* SelfSetupMode(int automatic, std::uint32_t runMode, int upToDate) {
  return automatic || (runMode == kModeUpdate && upToDate) ? "selfsetup" : "uiselfsetup";
}

const char* CheckModeAfterSelfSetup(int withWindow) { return withWindow ? "uicheck" : "check"; }

int CUpdateEngine::PrepareSelfUpdate() {
  CUpdateLog& log = Log();
  m_resultCode = kResultNone;
  if (!DownloadFile(kUpdaterArchive, nullptr) ||
      !IsReleaseFile(kUpdaterArchive, m_config.m_updateFolder + kUpdaterArchive)) {
    m_resultCode = kResultUpdaterNotDownloaded;
    SendStatus(m_account, kReportDownload, kComponentUpdater, kUpdaterArchive);
    log.WriteStatus(kSelfDownloadFailedEntry, m_account.c_str(), kStageDownload, kComponentSelf, kUpdaterArchive);
    return 0;
  }
  SendStatus(m_account, kReportDownload, kComponentUpdater, "");
  log.WriteStatus(kSelfDownloadSucceededEntry, m_account.c_str(), kStageDownload, kComponentSelf);

  // "rudu.tmp", the name that the clean-up after an installation removes.
  const std::string copy = SelfCopyPath();
  // A byte copy of the running program, replacing an older copy (which a self-update cut
  // off earlier may have left).
  if (!Files().CopyOver(Processes().CurrentProgramPath(), copy)) {
    m_resultCode = kResultUpdaterCopyNotMade;
    SendStatus(m_account, kReportSetup, kComponentUpdater, "");
    log.WriteStatus(kSelfSetupFailedEntry, m_account.c_str(), kStageSetup, kComponentSelf);
    return 0;
  }

  const std::optional<std::int64_t> self = Processes().InheritableSelfHandle();
  SelfUpdateHandOver handOver{SelfSetupMode(m_automatic, m_runMode, m_upToDate), self.value_or(0), m_clientWindow,
                              m_umOption, m_uphOption};
  const std::vector<std::string> arguments = SelfUpdateArguments(handOver);
  if (Processes().Start(copy, arguments)) {
    log.Write("[info]started the updater's copy: \"%s\" %s", copy.c_str(), JoinArguments(arguments).c_str());
  } else {
    m_resultCode = kResultUpdaterCopyNotStarted;
    SendStatus(m_account, kReportSetup, kComponentUpdater, "");
    log.Write("[------------]%s--%s--%s--", m_account.c_str(), kStageSetup, kComponentSelf);
    MessageBox().Show(LoadUpdateString(kStringUpdaterCopyNotStarted), LoadUpdateString(kStringCaption),
                      platform::kMbOk | platform::kMbTopmost);
  }
  m_state = kNoticeStarted;
  return 1;
}

int CUpdateEngine::InstallSelf(int withWindow) {
  CUpdateLog& log = Log();
  CheckVersionOnce();  // for the server's updater version; a failure leaves it as it was
  m_resultCode = kResultNone;

  // The new updater is checked before it takes the installed one's place: one that is
  // not trusted must neither replace the program that the client starts nor be
  // recorded as installed.
  const std::string installed = m_config.m_installFolder + kUpdaterProgram;
  const std::string staging = m_config.m_installFolder + kStagingFolderName + platform::kPathSeparator;
  const std::string staged = staging + kUpdaterProgram;
  IFileOperations& files = Files();
  RemoveStagingFolder(files, staging);
  const LogLineSink logLine = [&log](const std::string& line) { log.Write("%s", line.c_str()); };
  std::string reason;
  const std::string archive = m_config.m_updateFolder + kUpdaterArchive;
  unsigned long error = 0;
  if (!IsReleaseFile(kUpdaterArchive, archive)) {
    m_resultCode = kResultUpdaterNotInstalled;  // not the publisher's: never unpacked
  } else if (m_config.m_installFolder.empty() || !files.ExtractCabinet(staging, archive, logLine, {}, error)) {
    log.Write("[error]failed to extract %s, error %lu", archive.c_str(), error);
    m_resultCode = kResultUpdaterNotInstalled;
  } else if (!files.Exists(staged)) {
    log.Write("[error]%s holds no %s", archive.c_str(), kUpdaterProgram);
    m_resultCode = kResultUpdaterNotInstalled;
  } else if (!IsTrustedFile(staged, reason)) {
    log.Write("[error]the new updater is not trusted, not installed: %s", reason.c_str());
    m_resultCode = kResultUpdaterNotInstalled;
  } else if (!files.Replace(staged, installed)) {
    log.Write("[error]failed to put the new updater in place: %s", installed.c_str());
    m_resultCode = kResultUpdaterNotInstalled;
  } else {
    // On the disk before it is recorded as installed.
    files.FlushChanges();
    log.Write("[info]success to update self!");
    if (!WriteInstallSetting("selfUpdate", m_serverUpdaterVersion.c_str(), 1))
      m_resultCode = kResultUpdaterVersionNotRecorded;
    const std::optional<std::int64_t> self = Processes().InheritableSelfHandle();
    const SelfUpdateHandOver handOver{CheckModeAfterSelfSetup(withWindow), self.value_or(0), m_clientWindow,
                                      m_umOption, m_uphOption};
    const std::vector<std::string> arguments = SelfUpdateArguments(handOver);
    // Whether it started changes nothing here: the new updater is in place either way.
    if (Processes().Start(installed, arguments)) {
      log.Write("[info]started the new updater: \"%s\" %s", installed.c_str(), JoinArguments(arguments).c_str());
    } else {
      log.Write("[error]failed to start the new updater: %s", installed.c_str());
    }
  }
  RemoveStagingFolder(files, staging);

  SendStatus(m_account, kReportSetup, kComponentUpdater, "");
  log.WriteStatus(m_resultCode == kResultNone ? kSelfSetupSucceededEntry : kSelfSetupFailedEntry, m_account.c_str(),
                  kStageSetup, kComponentSelf);
  return m_resultCode == kResultNone ? 1 : 0;
}


