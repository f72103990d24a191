// Signed releases: an installation that pins its publisher takes a release only as the
// publisher signed it. The manifest is fetched and verified right after the version
// answer, kept with the download, verified again before the installation, and every
// file fetched from the server is held to it. Nothing here runs when nothing is pinned.
#include <filesystem>

#include "platform/filesystem.h"
#include "platform/trust.h"
#include "update/engine/result_codes.h"
#include "update/engine/status_entries.h"
#include "update/engine/update_engine.h"
#include "update/engine/version_list.h"
#include "update/net/small_file.h"
#include "update/net/update_log.h"
#include "update/util/folder_paths.h"
#include "update/util/install_settings.h"

namespace {

constexpr std::uint32_t kPinSettingBytes = 520;  // 259 characters and the terminator

// A stored file read back within its limit; false when missing or larger.
bool ReadBounded(IFileOperations& files, const std::string& path, std::size_t limit, std::string& bytes) {
  std::error_code error;
  const auto size = std::filesystem::file_size(platform::PathFromUtf8(path), error);
  return !error && size <= limit && files.ReadWhole(path, bytes) && bytes.size() <= limit;
}

}  // namespace

int CUpdateEngine::IsPublisherPinned() {
  SignedReleaseState& release = m_signedRelease;
  if (!release.pinRead) {
    release.pinRead = true;
    std::string setting;
    std::uint32_t size = kPinSettingBytes;
    ReadInstallSetting(kReleasePublisherSetting, &setting, nullptr, &size);
    release.pinned = !setting.empty();
    if (release.pinned) release.publisher = platform::DigestFromHex(setting);
  }
  return release.pinned ? 1 : 0;
}

bool CUpdateEngine::AcceptReleaseManifest(const std::string& text, const std::string& signature, bool fresh,
                                          ReleaseManifest& manifest, std::string& reason) {
  if (!m_signedRelease.publisher) {
    reason = std::string("the ") + kReleasePublisherSetting + " setting is not a SHA-256 digest";
    return false;
  }
  const platform::TrustVerdict verdict = platform::VerifyPublisherSignature(text, signature, *m_signedRelease.publisher);
  if (!verdict.trusted) {
    reason = "its signature: " + verdict.reason;
    return false;
  }
  std::string error;
  if (!ParseReleaseManifest(text, manifest, error)) {
    reason = "not readable: " + error;
    return false;
  }
  if (manifest.productVersion != m_serverVersion || manifest.updaterVersion != m_serverUpdaterVersion) {
    reason = "it names product " + manifest.productVersion + " and updater " + manifest.updaterVersion +
             ", the version answer product " + m_serverVersion + " and updater " + m_serverUpdaterVersion;
    return false;
  }
  if (CompareVersions(manifest.productVersion.c_str(), m_config.m_installedVersion.c_str()) == -1) {
    reason = "its product " + manifest.productVersion + " is older than the installed " + m_config.m_installedVersion;
    return false;
  }
  // The expiry bounds how long a frozen release can be served; a download verified in
  // time stays installable.
  if (fresh && Clock().NowSeconds() >= manifest.expires) {
    reason = "it expired at " + FormatManifestTime(manifest.expires);
    return false;
  }
  reason = verdict.reason;
  return true;
}

int CUpdateEngine::VerifyReleaseManifest() {
  if (!IsPublisherPinned()) return 1;
  CUpdateLog& log = Log();
  SignedReleaseState& release = m_signedRelease;
  release.manifest.reset();
  ReleaseManifest manifest;
  std::string reason;
  if (FetchSmallFile(HttpClient(), m_config.m_serverBasePath, kReleaseManifestName, kReleaseManifestMaxBytes,
                     release.text, reason) &&
      FetchSmallFile(HttpClient(), m_config.m_serverBasePath, kReleaseManifestSignatureName,
                     kReleaseManifestSignatureMaxBytes, release.signature, reason) &&
      AcceptReleaseManifest(release.text, release.signature, true, manifest, reason)) {
    log.Write("[info]release manifest verified: product %s, updater %s, %d files, %s, expires %s",
              manifest.productVersion.c_str(), manifest.updaterVersion.c_str(), static_cast<int>(manifest.files.size()),
              reason.c_str(), FormatManifestTime(manifest.expires).c_str());
    release.manifest = std::move(manifest);
    return 1;
  }
  // Without it nothing of this release is fetched, installed or started.
  log.Write("[error]release manifest refused: %s", reason.c_str());
  m_resultCode = kResultServerListNotFetched;
  SendStatus(m_account, kReportDownload, 0, kReleaseManifestName);
  return 0;
}

int CUpdateEngine::StoreReleaseManifest() {
  if (!IsPublisherPinned()) return 1;
  CUpdateLog& log = Log();
  if (!m_signedRelease.manifest) {
    log.Write("[error]no verified release manifest to download against");
    return 0;
  }
  const std::string& folder = m_config.m_updateFolder;
  CreateFolderTree(Files(), folder);
  // Kept like the saved status: a later run installs the download against it.
  // With the downloads, which are not flushed either: a lost manifest fails the check.
  if (!Files().WriteWhole(folder + kReleaseManifestName, m_signedRelease.text, Durability::kBuffered) ||
      !Files().WriteWhole(folder + kReleaseManifestSignatureName, m_signedRelease.signature, Durability::kBuffered)) {
    log.Write("[error]failed to keep the release manifest in %s", folder.c_str());
    return 0;
  }
  return 1;
}

int CUpdateEngine::IsReleaseFile(const std::string& name, const std::string& path) {
  if (!IsPublisherPinned()) return 1;
  CUpdateLog& log = Log();
  const ManifestFile* listed = m_signedRelease.manifest ? m_signedRelease.manifest->Find(name) : nullptr;
  if (!listed) {
    log.Write(m_signedRelease.manifest ? "[error]%s refused: the release manifest does not list it"
                                       : "[error]%s refused: no verified release manifest",
              name.c_str());
    return 0;
  }
  // The size first: a swapped file of another length is refused without reading it.
  std::error_code error;
  const auto size = std::filesystem::file_size(platform::PathFromUtf8(path), error);
  if (error || size != listed->size) {
    log.Write("[error]%s refused: %s bytes, the release manifest lists %s", name.c_str(),
              std::to_string(error ? 0 : size).c_str(), std::to_string(listed->size).c_str());
    return 0;
  }
  const auto digest = platform::Sha256OfFile(path);
  if (!digest || digest->size != listed->size || digest->digest != listed->sha256) {
    log.Write("[error]%s refused: its SHA-256 is not the release manifest's", name.c_str());
    return 0;
  }
  return 1;
}

int CUpdateEngine::VerifyDownloadedRelease() {
  if (!IsPublisherPinned()) return 1;
  CUpdateLog& log = Log();
  const std::string& folder = m_config.m_updateFolder;
  std::string text, signature, reason;
  ReleaseManifest manifest;
  if (!ReadBounded(Files(), folder + kReleaseManifestName, kReleaseManifestMaxBytes, text) ||
      !ReadBounded(Files(), folder + kReleaseManifestSignatureName, kReleaseManifestSignatureMaxBytes, signature)) {
    reason = "not stored with the download";
  } else if (AcceptReleaseManifest(text, signature, false, manifest, reason)) {
    m_signedRelease.manifest = std::move(manifest);
    m_signedRelease.text = std::move(text);
    m_signedRelease.signature = std::move(signature);
    // Every archive is checked again here, however it arrived: in this run, resumed, or
    // saved by an earlier one.
    int checked = 0;
    for (const CDataFile& row : m_updateList) {
      const std::string name = row.Name();
      if (name == kVersionListName) continue;
      if (!IsReleaseFile(name + ".dat", folder + ToLocalSeparators(name) + ".dat")) return 0;
      ++checked;
    }
    if (!IsReleaseFile(kVersionListName, folder + kVersionListName)) return 0;
    log.Write("[info]release checked before installation: %d archives and the version list match its manifest", checked);
    return 1;
  }
  log.Write("[error]release manifest of the download refused: %s", reason.c_str());
  m_signedRelease.manifest.reset();
  return 0;
}
