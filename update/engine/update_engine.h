// CUpdateEngine: the updater's one process-wide engine. It parses the command line,
// keeps the single-instance mutex, loads the configuration, starts the worker thread
// with its hidden window, runs the check, download and install requests there, and
// holds the state that the workflow and the dialog read.
//
// Threads: Run, Shutdown and the Start* requests run on the main thread. After the
// start event the worker thread does all engine work (requests posted to its hidden
// window) and the main thread reads the members only while the worker is idle or
// blocked in a synchronous notice; no lock guards them, by that design.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/http_client_core.h"
#include "platform/event.h"
#include "platform/named_mutex.h"
#include "update/engine/data_file.h"
#include "update/engine/install_journal.h"
#include "update/engine/signed_release.h"
#include "update/engine/result_codes.h"
#include "update/engine/update_config.h"
#include "update/engine/update_notify.h"
#include "update/engine/update_services.h"
#include "update/engine/worker_window.h"
#include "update/net/download.h"
#include "update/net/retry_policy.h"
#include "update/net/transfer_limits.h"
#include "update/util/cache_purge.h"

// Run-mode codes.
inline constexpr std::uint32_t kModeSelfSetup = 1001;
inline constexpr std::uint32_t kModeUiSelfSetup = 1002;
inline constexpr std::uint32_t kModeCheck = 1003;
inline constexpr std::uint32_t kModeUiCheck = 1004;
inline constexpr std::uint32_t kModeUpdate = 1005;

// The single-instance mutex: the same name in every build that must exclude the others.
inline constexpr const char* kSingleInstanceMutexName = "update.zentu.com/rudu-single-instance";

// Mutexes that the running product and its web helper hold, and their programs.
inline constexpr const char* kClientMutexName = "ZentuAtom8BD0A97B";
inline constexpr const char* kWebHelperMutexName = "ZENTUWebHelper";
inline constexpr const char* kClientProgram = "IM.exe";
inline constexpr const char* kWebHelperProgram = "ZENTUWebHelper.exe";

// Files of the updater in the data folder: the saved status of a download that waits
// for installation, and the temporary copy of the updater during a self-update.
inline constexpr const char* kStatusFileName = "update.status";
inline constexpr const char* kSelfCopyFileName = "rudu.tmp";
// The journal of an installation in progress (see install_journal.h).
inline constexpr const char* kJournalFileName = "update.journal";

// The browser plug-in's registration under HKEY_LOCAL_MACHINE.
inline constexpr const char* kBrowserPluginKey = "SOFTWARE\\MozillaPlugins\\@zentu.com/KVBrowserProxy";

// The per-run cache-busting text: the time (as 32 bits) and the random value mod 1000,
// both in decimal, e.g. 905 and 42 give "90542".
std::string FormatCacheBustingText(std::int64_t nowSeconds, int randomValue);

class CUpdateEngine {
  // First: the members below are built with them. Every pointer is set, apart from the
  // HTTP client (the engine's own) and the log (the process's) when none was given.
  UpdateServices m_services;

 public:
  // The process's engine, made on the first call with that call's services.
  static CUpdateEngine& Instance(const UpdateServices& services = {});
  explicit CUpdateEngine(const UpdateServices& services = {});
  ~CUpdateEngine();
  CUpdateEngine(const CUpdateEngine&) = delete;
  CUpdateEngine& operator=(const CUpdateEngine&) = delete;

  // --- start and end (main thread) ---
  // The program's arguments (element 0 is the program path). 1 when the process must
  // keep running its message loop (a worker was started), 0 when it must end.
  int Run(std::span<const std::string> args, IUpdateNotify* sink);
  // Ends the worker (waiting at most m_workerEndWait) and keeps a downloaded update for
  // a later run. Always 1.
  int Shutdown();
  // True when Shutdown gave up waiting: the worker still uses the engine, so the
  // process must end without destroying its static objects.
  bool WorkerStillRunning() const { return m_workerAbandoned; }

  // Start-up operations.
  int LoadUserId();
  int GrantInstallFolderAccess();

  // --- requests of the dialog (main thread): post to the worker's hidden window ---
  int StartCheck();
  int StartDownload();  // posts only the first time in the process
  int StartInstall();
  // True while no posted request waits or runs.
  bool IsWorkerIdle() const { return m_pendingRequests.load() == 0; }

  // --- the workflow (worker thread) ---
  // The hidden window's procedure: the three requests, nothing for the rest.
  std::optional<std::intptr_t> OnWorkerMessage(const platform::WindowMessage& message);
  void OnCheckRequest();
  void OnDownloadRequest();
  void OnInstallRequest();
  // 1 when version.dat was read in this process already or is read now.
  int CheckVersionOnce();
  // Every row's archive into the update folder; 1 when all arrived.
  int DownloadUpdateFiles();
  // Extraction, post-setup and clean-up; 1 when all succeeded.
  int InstallUpdate();
  // Moves every ".backup" of a row with flag 8 back over its file.
  void RecoverFromBackups();
  // At start-up, before anything else: an installation that was cut off is undone,
  // or finished when it had come through. 1 when there was one.
  int RecoverInterruptedInstall();
  // 1 when the product or its web helper runs (holds its mutex).
  int IsClientRunning();
  // Ends every process whose program file has exactly this name.
  void KillProcessesByName(const std::string& executableName);

  // --- installation stages (worker thread), each in its own file ---
  int ExtractUpdateFiles();  // the archives into the installation folder, with backups
  int RunPostSetup();        // the server's post-setup commands
  int FinishInstall();       // records the versions, removes backups, cleans up
  // 1 when the run-time package that the product needs is installed.
  int IsVcRuntimeInstalled();

  // --- status persistence and self-update ---
  int LoadStatus();            // a saved status for installation
  int SaveStatusForInstall();  // keep the downloaded update for a later run
  int RemoveStatus();          // forget a saved status
  std::string StatusFilePath() const;
  std::string SelfCopyPath() const;
  int InstallSelf(int withWindow);
  int PrepareSelfUpdate();

  // --- talking to the update server (each on the calling thread) ---
  // One file from the server's base path into the update folder; 1 when stored.
  // progress, when given, hears the file's bytes on disk and its whole length (0 while
  // unknown) after every piece.
  int DownloadFile(const std::string& name, std::uint32_t* bytes,
                   const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});
  // Whether a downloaded archive may be used: every archive passes through here once
  // it is on the disk; one continued across requests must be a whole cabinet, and the
  // pinned release's. 0 (and a log line) when not: the caller fetches it whole again.
  int CheckDownloadedArchive(const std::string& name, const std::string& localPath, bool resumed);
  // How a file of a kind is fetched: the engine's retries, bounds and clock.
  DownloadOptions FetchOptions(FetchKind kind);
  // The version answer into the server versions and the token; 1 when read to its end.
  int CheckVersion();
  // The update list from the server's and the installation's allverx.dat; 1 when it
  // has rows, 0 when empty or not built (a kResult...List... code then).
  int BuildUpdateList();
  int HasNewClientVersion() const;
  int HasNewUpdaterVersion() const;
  // One status report; component 1 is the updater itself. 1 when the server took it.
  int SendStatus(const std::string& account, const std::string& stage, int component, const std::string& detail);
  // Hands the release-notes page of a version to the client window; 0 without one.
  int ShowReleaseNotes(const std::string& version);
  // The machine identity, afresh on every call.
  std::string GetMachineId();

  // --- signed releases (signed_release.cpp): when the installation pins its publisher,
  // a release is taken only as the publisher signed it. Each is 1 at once otherwise. ---
  int IsPublisherPinned();
  // After the version answer: the manifest fetched and verified, kept for this run;
  // on failure the error line, kResultServerListNotFetched and one report.
  int VerifyReleaseManifest();
  // Keeps the verified manifest with the download, in the update folder.
  int StoreReleaseManifest();
  // Before the installation: the manifest stored with the download verified again and
  // every archive of the update list and the version list held to it.
  int VerifyDownloadedRelease();
  // Whether the file fetched as name (as asked below the base path) and stored at path
  // has the size and SHA-256 the manifest lists.
  int IsReleaseFile(const std::string& name, const std::string& path);

  // --- queries of the dialog ---
  int GetState() const { return m_state; }
  std::uint32_t GetRunMode() const { return m_runMode; }
  int IsAutomatic() const { return m_automatic; }
  int IsUpToDate() const { return m_upToDate; }
  int GetListSize() const { return m_updateListSize; }
  int GetDownloadedCount() const { return m_downloadedCount; }
  int GetExtractedCount() const { return m_extractedCount; }

  // The HTTP client of every request: the one the services gave, else the engine's own.
  CHttpClientCore& HttpClient();
  // The updater's HTTP profile bound to this engine's configuration and run text.
  HttpClientProfile HttpProfile();
  // Whether a file from the server may be loaded or started (false with the reason for
  // the log).
  bool IsTrustedFile(const std::string& path, std::string& reason) const;
  // Transient download failures: how often and after how long they are tried again
  // (the waits are the clock's), and the transport's bounds of every request
  // (transfer_limits.h). Tests narrow them.
  CRetryPolicy m_retryPolicy;
  platform::HttpLimits m_httpLimits = UpdaterHttpLimits();
  // How long Shutdown waits for the worker.
  std::chrono::milliseconds m_workerEndWait{10000};

  // --- members, in the system's declaration order ---
  int m_downloaded = 0;  // all update files downloaded in this process
  int m_automatic = 0;   // "check"/"selfsetup": no window unless the dialog decides
  // The hidden window while the worker's loop runs: set and cleared by the worker,
  // used by the main thread to post. m_workerWindowMutex keeps it alive while posting.
  platform::MessageWindow* m_workerWindow = nullptr;
  std::thread m_workerThread;
  std::atomic<std::uint32_t> m_workerThreadId{0};
  IUpdateNotify* m_notify = nullptr;
  int m_updateListSize = 0;
  int m_downloadedCount = 0;
  int m_extractedCount = 0;
  int m_resultCode = kResultNone;
  int m_state = kNoticeStarted;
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

  // Not in the table. The version-checked flag and the download-request counter are
  // once-per-process facts; the process has one engine, so they live here, where a
  // test's engine starts afresh. Written at start-up on the main thread, then by the
  // request that runs on the worker (CheckVersionOnce) or by the main thread alone
  // (StartDownload).
  std::atomic<int> m_versionChecked{0};
  int m_downloadRequests = 0;
  // The journal of the installation in progress (worker thread; at start-up, main).
  CInstallJournal m_journal{*m_services.files};
  // The pinned publisher and the verified release manifest (signed_release.h).
  SignedReleaseState m_signedRelease;
  // The cache purge of a migrating update, not waited for by the installation; joined
  // when the engine shuts down.
  CCachePurge m_cachePurge;

 private:
  class WorkerHandler;

  void ApplyOptions(std::span<const std::string> args);
  void RunMigration();
  bool StartWorkerThread();
  int PostRequest(std::uint32_t request);
  // Notices go through here; state is not touched.
  void NotifyDialog(int code, std::uintptr_t firstValue = 0, std::intptr_t secondValue = 0);
  platform::IMessageBox& MessageBox() { return *m_services.messageBox; }
  // Confined to the configuration's installation, data and update folders as they are
  // now (set again whenever they change), so that no change leaves them or goes through
  // a link below them.
  IFileOperations& Files();
  IProcesses& Processes() { return *m_services.processes; }
  IClock& Clock() { return *m_services.clock; }
  // Asked per line: without a log of its own the engine writes the process's.
  CUpdateLog& Log() const { return m_services.log ? *m_services.log : CUpdateLog::Instance(); }
  // Connects the HTTP client anew to the uph host, or (back) to the configured server.
  void SwitchToDownloadHost();
  void SwitchBackFromDownloadHost();
  // A manifest's signature, versions and (when fresh, just fetched) expiry; false with
  // the reason, else true with the signer.
  bool AcceptReleaseManifest(const std::string& text, const std::string& signature, bool fresh,
                             ReleaseManifest& manifest, std::string& reason);
  // Starts the installation's journal with the changes the extraction will make.
  bool BeginInstallJournal();
  // The steps of FinishInstall.
  void MigrateAfterInstall();
  void EnsureVcRuntime();
  void RecordInstalledVersions();
  void DeleteBackups();
  void PointBrowserPluginAtInstall();

  std::unique_ptr<WorkerHandler> m_workerHandler;
  // The engine's own HTTP client, when the services gave none.
  std::unique_ptr<CHttpClientCore> m_ownHttp;
  std::mutex m_workerWindowMutex;  // guards m_workerWindow: posted to by the main thread, cleared by the worker
  std::atomic<int> m_pendingRequests{0};  // posted by the main thread, finished by the worker
  platform::Event m_workerEnded{platform::Event::Kind::ManualReset};  // set as the worker returns
  bool m_workerAbandoned = false;  // main thread only
  std::unique_ptr<platform::NamedMutex> m_singleInstance;  // held for the process's life
  // The folders the file operations were last confined to (see Files).
  std::vector<std::string> m_confinedFolders;
};
