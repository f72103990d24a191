// CUpdateEngine: the updater's one process-wide engine. It parses the command line,
// keeps the single-instance mutex, loads the configuration, starts the worker thread
// with its hidden window, and holds the state that the workflow and the dialog read.
//
// Threads: Run and Shutdown run on the main thread. After the start event the worker
// thread does all engine work (requests posted to its hidden window) and the main
// thread reads the members only while the worker is idle or blocked in a synchronous
// notice; no lock guards them, by that design.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/http_client_core.h"
#include "platform/event.h"
#include "platform/named_mutex.h"
#include "platform/network_adapters.h"
#include "update/engine/data_file.h"
#include "update/engine/update_config.h"
#include "update/ui/update_notify.h"
#include "update/ui/worker_window.h"

// Run-mode codes.
inline constexpr std::uint32_t kModeSelfSetup = 1001;
inline constexpr std::uint32_t kModeUiSelfSetup = 1002;
inline constexpr std::uint32_t kModeCheck = 1003;
inline constexpr std::uint32_t kModeUiCheck = 1004;
inline constexpr std::uint32_t kModeUpdate = 1005;

// The single-instance mutex: the same name in every build that must exclude the others.
inline constexpr const char* kSingleInstanceMutexName = "update.zentu.com/rudu-single-instance";

// 1 once version.dat was read successfully in this process; cleared by Run. Written and
// read by the main thread at start-up and by the worker afterwards.
extern std::atomic<int> g_versionChecked;

// The per-run cache-busting text: the time (as 32 bits) and the random value mod 1000,
// both in decimal, e.g. 905 and 42 give "90542".
std::string FormatCacheBustingText(std::int64_t nowSeconds, int randomValue);

class CUpdateEngine {
 public:
  static CUpdateEngine& Instance();
  CUpdateEngine();
  ~CUpdateEngine();
  CUpdateEngine(const CUpdateEngine&) = delete;
  CUpdateEngine& operator=(const CUpdateEngine&) = delete;

  // The program's arguments (element 0 is the program path). 1 when the process must
  // keep running its message loop (a worker was started), 0 when it must end.
  int Run(std::span<const std::string> args, IUpdateNotify* sink);
  // Ends the worker (waiting at most 10 s) and keeps a downloaded update for a later
  // run. Always 1.
  int Shutdown();

  // Start-up operations.
  int LoadUserId();
  int GrantInstallFolderAccess();

  // The worker thread's handler of its hidden window's messages.
  void OnWorkerMessage(const WorkerMessage& message);

  // Talking to the update server (each on the calling thread).
  // One file from the server's base path into the update folder; 1 when stored.
  int DownloadFile(const std::string& name, std::uint32_t* bytes);
  // The version answer into the server versions and the token; 1 when read to its end.
  int CheckVersion();
  // The update list from the server's and the installation's allverx.dat; 1 when it
  // has rows, 0 when empty or not built (result code 121-123 then).
  int BuildUpdateList();
  int HasNewClientVersion() const;
  int HasNewUpdaterVersion() const;
  // One status report; component 1 is the updater itself. 1 when the server took it.
  int SendStatus(const std::string& account, const std::string& stage, int component, const std::string& detail);
  // Hands the release-notes page of a version to the client window; 0 without one.
  int ShowReleaseNotes(const std::string& version);
  // The machine identity, afresh on every call.
  std::string GetMachineId();

  // Seams for the stages built elsewhere; each returns the integer its caller expects.
  int InstallSelf(int withWindow);      // self-installation: 0 until built
  int LoadStatus();                     // a saved status for installation: 0 until built
  int StartInstall();                   // post the install request
  int SaveStatusForInstall();           // keep the downloaded update: 0 until built

  // The HTTP client and the adapters the engine uses: the process-wide ones unless a
  // test put others here before the engine ran.
  CHttpClientCore& HttpClient();
  CHttpClientCore* m_httpClient = nullptr;
  platform::INetworkAdapters* m_adapters = nullptr;

  // --- members, in the system's declaration order ---
  int m_downloaded = 0;  // all update files downloaded in this process
  int m_automatic = 0;   // "check"/"selfsetup": no window unless the dialog decides
  // The hidden window while the worker's loop runs. Written by the worker at its start
  // and end, read by the main thread when it posts requests.
  std::atomic<CWorkerWindow*> m_workerWindow{nullptr};
  std::thread m_workerThread;
  std::uint32_t m_workerThreadId = 0;
  IUpdateNotify* m_notify = nullptr;
  int m_updateListSize = 0;
  int m_downloadedCount = 0;
  int m_extractedCount = 0;
  int m_resultCode = 0;
  int m_state = 1;
  std::string m_serverVersion;         // "im:" line of version.dat
  std::string m_serverUpdaterVersion;  // "selfUpdate:" line
  std::string m_displayVersion;        // "DisplayVersion:" line
  std::string m_account;               // account of the last signed-in user
  std::string m_token;                 // "token:" line, sent back in reports
  std::string m_umOption;
  std::string m_uphOption;             // download host instead of the configured server
  std::string m_failureText;
  std::vector<CDataFile> m_updateList;
  int m_clientWindow = 0;              // "ppw=": the client's window as a number
  std::string m_cacheBustingText;
  CUpdateConfig m_config;
  platform::Event m_startEvent{platform::Event::Kind::AutoReset};
  std::uint32_t m_runMode = 0;
  int m_upToDate = 0;
  int m_errorReported = 0;

  // Not in the table: the objects behind the handles above.
  CWorkerWindow m_workerQueue;  // the hidden window's queue, posted to by any thread
  std::unique_ptr<platform::NamedMutex> m_singleInstance;  // held for the process's life
  platform::Event m_workerEnded{platform::Event::Kind::ManualReset};  // set as the worker returns

 private:
  void ApplyOptions(std::span<const std::string> args);
  void RunMigration();
  bool StartWorkerThread();
};
