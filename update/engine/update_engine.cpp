#include "update/engine/update_engine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "update/engine/version_list.h"
#include "update/net/update_log.h"
#include "update/util/install_settings.h"

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A bare "um" gives an empty text; substr(3) on its two characters would throw.
std::string After(const std::string& text, std::size_t count) {
  return text.size() > count ? text.substr(count) : std::string();
}

// _wtoi: optional blanks and sign, then decimal digits; 0 without digits.
long long ReadDecimal(const std::string& text) {
  return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::string FormatCacheBustingText(std::int64_t nowSeconds, int randomValue) {
  return std::to_string(static_cast<std::int32_t>(nowSeconds)) + std::to_string(randomValue);
}

CUpdateEngine& CUpdateEngine::Instance(const UpdateServices& services) {
  static CUpdateEngine engine(services);
  return engine;
}

namespace {

UpdateServices WithSystemServices(UpdateServices services) {
  if (!services.messageBox) services.messageBox = &platform::SystemMessageBox();
  if (!services.processes) services.processes = &SystemProcesses();
  if (!services.clock) services.clock = &SystemClock();
  if (!services.files) services.files = &SystemFileOperations();
  if (!services.trust) services.trust = &SystemTrustCheck();
  if (!services.adapters) services.adapters = &platform::SystemNetworkAdapters();
  return services;
}

}  // namespace

// The worker thread's view of the engine.
class CUpdateEngine::WorkerHandler : public IWorkerHandler {
 public:
  explicit WorkerHandler(CUpdateEngine& engine) : m_engine(engine) {}

  void OnWorkerWindowCreated(platform::MessageWindow* window) override {
    {
      std::lock_guard lock(m_engine.m_workerWindowMutex);
      m_engine.m_workerWindow = window;
    }
    m_engine.m_workerThreadId = platform::CurrentThreadId();
    // Set last, so that the window is already published when Run wakes up.
    m_engine.m_startEvent.Set();
  }
  std::optional<std::intptr_t> OnWorkerMessage(const platform::WindowMessage& message) override {
    return m_engine.OnWorkerMessage(message);
  }
  void OnWorkerWindowDestroyed() override {
    // Taking the lock keeps the window from going away between Shutdown's check and its PostQuit.
    std::lock_guard lock(m_engine.m_workerWindowMutex);
    m_engine.m_workerWindow = nullptr;
  }

 private:
  CUpdateEngine& m_engine;
};

CUpdateEngine::CUpdateEngine(const UpdateServices& services)
    : m_services(WithSystemServices(services)),
      m_notify(m_services.notify),
      m_workerHandler(std::make_unique<WorkerHandler>(*this)) {}

CUpdateEngine::~CUpdateEngine() {
  if (m_workerThread.joinable()) {
    // A worker that Shutdown gave up on still uses this engine: wait for it. (The
    // program ends without destroying its engine in that case.)
    if (m_workerAbandoned) {
      m_workerThread.join();
    } else {
      Shutdown();
      if (m_workerThread.joinable()) m_workerThread.join();
    }
  }
  // The operations outlive the engine; its log must not be told of their refusals.
  if (!m_confinedFolders.empty()) m_services.files->ConfineTo({}, {});
}

void CUpdateEngine::ApplyOptions(std::span<const std::string> args) {
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (StartsWith(option, "um")) {
      m_umOption = After(option, 3);
    } else if (StartsWith(option, "uph")) {
      m_uphOption = After(option, 4);
    } else if (StartsWith(option, "ppw")) {
      m_clientWindow = static_cast<int>(std::clamp<long long>(ReadDecimal(After(option, 4)), INT_MIN, INT_MAX));
    } else {
      // The handle of the process that started us: wait until it has ended.
      const long long handle = ReadDecimal(StartsWith(option, "tsync") ? After(option, 6) : option);
      Processes().WaitForInherited(handle);
    }
  }
}

int CUpdateEngine::Run(std::span<const std::string> args, IUpdateNotify* sink) {
  if (args.size() == 2 && args[1] == "since26beta3") {
    RunMigration();
    return 0;
  }
  if (args.size() < 2) return 0;

  ApplyOptions(args);

  const std::int64_t now = Clock().NowSeconds();
  std::srand(static_cast<unsigned>(now & 0xFFFFFFFF));
  m_cacheBustingText = FormatCacheBustingText(now, std::rand() % 1000);

  m_singleInstance = std::make_unique<platform::NamedMutex>(kSingleInstanceMutexName);
  if (m_singleInstance->AlreadyExisted()) {
    m_singleInstance.reset();
    return 0;
  }

  LoadUserId();
  if (!m_config.Load()) return 0;
  RecoverInterruptedInstall();
  m_runMode = 0;
  m_upToDate = 0;
  m_versionChecked = 0;
  GrantInstallFolderAccess();

  if (args[1] == "selfsetup") {
    m_runMode = kModeSelfSetup;
    m_automatic = 1;
    InstallSelf(0);
    return 0;
  }
  if (args[1] == "uiselfsetup") {
    m_runMode = kModeUiSelfSetup;
    InstallSelf(1);
    return 0;
  }

  m_notify = sink;
  if (StartWorkerThread()) m_startEvent.Wait();
  {
    std::lock_guard lock(m_workerWindowMutex);
    if (!m_workerWindow || !m_workerThread.joinable()) return 0;
  }

  if (args[1] == "check") {
    m_runMode = kModeCheck;
    m_automatic = 1;
  } else if (args[1] == "uicheck") {
    m_runMode = kModeUiCheck;
  } else if (args[1] == "update") {
    m_runMode = kModeUpdate;
  } else {
    Log().Write("[error]failed update! bad parameters.");
    return 0;
  }

  if (LoadStatus() == 1) {
    m_state = kNoticeReadyToInstall;
    if (m_runMode == kModeUpdate) {
      StartInstall();
      return 1;
    }
  }
  NotifyDialog(m_state);
  return 1;
}

bool CUpdateEngine::StartWorkerThread() {
  try {
    m_workerThread = std::thread([this] {
      WorkerWindowThread(m_workerHandler.get());
      // Shutdown waits on this event because join has no time limit.
      m_workerEnded.Set();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

int CUpdateEngine::Shutdown() {
  if (m_workerThread.joinable() && !m_workerAbandoned) {
    {
      std::lock_guard lock(m_workerWindowMutex);
      if (m_workerWindow) m_workerWindow->PostQuit();
    }
    if (m_workerEnded.WaitFor(m_workerEndWait)) {
      m_workerThread.join();
      m_cachePurge.Join();
      if (m_downloaded) SaveStatusForInstall();
    } else {
      // Never killed: a thread ended by force would leave its locks held. It keeps
      // the engine; the program ends without destroying it (WorkerStillRunning).
      Log().Write("[error]worker thread did not end within %lld ms.", static_cast<long long>(m_workerEndWait.count()));
      m_workerAbandoned = true;
    }
  }
  m_workerThreadId = 0;
  return 1;
}

void CUpdateEngine::RunMigration() {
  m_config.Load();
  // A pinned installation takes the list only as its publisher signed it: the version
  // answer and the release's manifest first, as for an update.
  if (IsPublisherPinned() && !CheckVersion()) return;
  if (!DownloadFile(kVersionListName, nullptr) ||
      !IsReleaseFile(kVersionListName, m_config.m_updateFolder + kVersionListName))
    return;
  const bool copied =
      Files().CopyOver(m_config.m_updateFolder + kVersionListName, m_config.m_installFolder + kVersionListName);
  Clock().Sleep(std::chrono::milliseconds(50));
  // Marked done only when the local list really was replaced; otherwise a later run
  // may try again.
  if (copied) WriteInstallSetting("since26beta3", "updated", 1);
}

IFileOperations& CUpdateEngine::Files() {
  IFileOperations& files = *m_services.files;
  // Asked before every file operation: compared in place, copied only when changed.
  const std::string* folders[] = {&m_config.m_installFolder, &m_config.m_dataFolder, &m_config.m_updateFolder};
  bool same = m_confinedFolders.size() == 3;
  for (std::size_t i = 0; same && i < 3; ++i) same = m_confinedFolders[i] == *folders[i];
  if (!same) {
    m_confinedFolders = {*folders[0], *folders[1], *folders[2]};
    files.ConfineTo(m_confinedFolders, [this](const std::string& line) { Log().Write("%s", line.c_str()); });
  }
  return files;
}

void CUpdateEngine::NotifyDialog(int code, std::uintptr_t firstValue, std::intptr_t secondValue) {
  // Without a sink the notice is dropped.
  if (m_notify) m_notify->Notify(UpdateNotice{code, firstValue, secondValue});
}
