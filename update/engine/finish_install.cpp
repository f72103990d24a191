// After a successful installation: the migrations of an update that crosses into the
// current product generation, the run-time package, the new versions recorded, the
// status and the downloads removed, the backups deleted and the browser plug-in pointed
// at the installed library. Only the removal of the status can fail the installation;
// the rest is best effort.
#include <unordered_set>

#include "platform/registry.h"
#include "platform/text.h"
#include "update/engine/update_engine.h"
#include "update/engine/version_list.h"
#include "update/net/update_log.h"
#include "update/util/file_helpers.h"
#include "update/util/folder_paths.h"
#include "update/util/install_settings.h"
#include "update/util/process_helpers.h"
#include "update/util/update_strings.h"

namespace {

constexpr const char* kMigrationThreshold = "3.5.0.4";
constexpr const char* kContactFile = "RecentContactFriends.dat";
constexpr const char* kRuntimePackage = "vcredist_x86.exe";
constexpr const char* kRuntimeKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{F0C3E5D1-1ADE-321E-8167-68EF0DE699A5}";
constexpr const char* kPluginLibrary = "KVBrowserProxy.dll";
constexpr const char* kOldInstallerText =
    "您系统的Microsoft Windows Installer版本太低，\r\n\t\t\t\t\t请安装Microsoft Windows Installer3.1以上版本！\r\n"
    "否则Zentu将无法启动！";

}  // namespace

int CUpdateEngine::IsVcRuntimeInstalled() {
  platform::RegKey key;
  if (!key.Open(platform::RegRoot::LocalMachine, kRuntimeKey)) return 0;
  // Readable into a 4-byte buffer, whatever its type says.
  std::uint32_t version = 0;
  std::uint32_t size = sizeof(version);
  return key.QueryValue("Version", nullptr, &version, sizeof(version), &size) == platform::RegRead::Ok ? 1 : 0;
}

int CUpdateEngine::FinishInstall() {
  MigrateAfterInstall();
  EnsureVcRuntime();
  if (!RemoveStatus()) return 0;
  RecordInstalledVersions();
  DeleteBackups();
  PointBrowserPluginAtInstall();
  return 1;
}

void CUpdateEngine::MigrateAfterInstall() {
  if (!HasNewClientVersion()) return;
  const char* newVersion = m_serverVersion.c_str();
  const char* oldVersion = m_config.m_installedVersion.c_str();
  const int newVsThreshold = CompareVersions(newVersion, kMigrationThreshold);
  const int oldVsThreshold = CompareVersions(oldVersion, kMigrationThreshold);
  const std::string& data = m_config.m_dataFolder;
  if (newVsThreshold >= 0 && oldVsThreshold < 0) {
    // Into the current generation: the settings move to the current uninstall key.
    CopyRegistryValues(kOldUninstallKey, kUninstallKey);
    DeleteRegistryKey(platform::RegRoot::LocalMachine, kOldUninstallKey);
    if (newVsThreshold > 0 && !data.empty())
      RenameInSubfolders(Files(), data, kContactFile, "RecentContactFriends.bak");
  } else if (newVsThreshold > 0 && oldVsThreshold >= 0) {
    if (!data.empty()) RenameInSubfolders(Files(), data, kContactFile, "RecentContactFriends.tmp");
  } else {
    return;
  }
  // Never the current folder, which the purge would otherwise sweep.
  if (!data.empty()) m_cachePurge.Start(data);
}

void CUpdateEngine::EnsureVcRuntime() {
  IFileOperations& files = Files();
  const std::string package = m_config.m_installFolder + kRuntimePackage;
  if (IsVcRuntimeInstalled()) {
    if (files.Exists(package)) files.Remove(package);
    return;
  }
  if (!files.Exists(package)) return;
  NotifyDialog(kNoticeProgressText, reinterpret_cast<std::uintptr_t>(LoadUpdateString(kStringInstallingRuntime)), 0);
  std::string reason;
  if (IsTrustedFile(package, reason)) {
    files.RunAndWait(package, "/Q");
  } else {
    Log().Write("[error]%s is not trusted, not started: %s", package.c_str(), reason.c_str());
  }
  if (!IsVcRuntimeInstalled()) {
    MessageBox().Show(kOldInstallerText, LoadUpdateString(kStringCaption), platform::kMbOk | platform::kMbTopmost);
  }
  files.Remove(package);
}

void CUpdateEngine::RecordInstalledVersions() {
  NotifyDialog(kNoticeProgressText, reinterpret_cast<std::uintptr_t>(LoadUpdateString(kStringUpdatingRegistry)), 0);
  WriteInstallSetting("im", m_serverVersion.c_str(), 1);
  WriteInstallSetting("selfUpdate", m_serverUpdaterVersion.c_str(), 1);
  WriteInstallSetting("DisplayVersion", m_displayVersion.c_str(), 1);
  const std::string displayName = std::string(LoadUpdateString(kStringProductName)) + m_displayVersion;
  WriteInstallSetting("DisplayName", displayName.c_str(), 1);
}

void CUpdateEngine::DeleteBackups() {
  NotifyDialog(kNoticeProgressText, reinterpret_cast<std::uintptr_t>(LoadUpdateString(kStringCleaningUp)), 0);
  CUpdateLog& log = Log();
  std::unordered_set<std::string> deleted;
  const auto deleteBackup = [&](const std::string& file) {
    const std::string backup = m_journal.BackupOf(file);
    if (!deleted.insert(backup).second) return;
    if (!Files().Remove(backup)) log.Write("[error]failed to delete backup file %s", backup.c_str());
  };
  for (const CDataFile& row : m_updateList)
    if (row.m_flags & CDataFile::kFlagBackedUp) deleteBackup(m_config.m_installFolder + ToLocalSeparators(row.Name()));
  // What the post-setup script removed or replaced went aside through the journal too;
  // an installation finished after an interruption knows its backups only from there.
  for (const std::string& file : m_journal.SetAsideFiles())
    if (Files().Exists(m_journal.BackupOf(file))) deleteBackup(file);
}

void CUpdateEngine::PointBrowserPluginAtInstall() {
  platform::RegKey key;
  if (!key.Open(platform::RegRoot::LocalMachine, kBrowserPluginKey)) return;
  // UTF-16 text, as every string value is, without its terminating null, as the
  // plug-in host has always read it.
  const std::string path = platform::text::Utf8ToUtf16LeBytes(m_config.m_installFolder + kPluginLibrary, false);
  key.SetValue("Path", platform::kRegSz, path.data(), static_cast<std::uint32_t>(path.size()));
}
