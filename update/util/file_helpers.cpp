/*
 * Builds the installation's file steps from single operations: replacing a file, probing whether
 * it can be written, deleting a tree and renaming in subfolders. What changes the disk goes
 * through the caller's IFileOperations, so a test can make a step fail there. DeleteFolderTree
 * works depth first: the content goes, then the emptied folder, with waits and retries while it
 * stays blocked.
 */
#include "update/util/file_helpers.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/file_tree.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kMaxPathUnits = 260;

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

std::string ChildPath(const std::string& folder, const std::string& name) {
  return EndsWithSeparator(folder) ? folder + name : folder + platform::kPathSeparator + name;
}

bool RemoveFolderOnce(IFileOperations& files, const std::string& path) { return files.RemoveEmptyFolder(path); }

}  // namespace

int PathExists(const std::string& path) {
  // With an error_code a failed lookup answers false instead of throwing. The lookup follows
  // links, so a dangling link counts as missing.
  std::error_code error;
  return !path.empty() && std::filesystem::exists(platform::PathFromUtf8(path), error) ? 1 : 0;
}

int MoveReplace(IFileOperations& files, const std::string& newName, const std::string& existingName) {
  return files.Replace(existingName, newName) ? 1 : 0;
}

int CanOpenForWriting(const std::string& path) {
  // A path of 259 units is still probed, one of 260 is refused.
  if (path.empty() || platform::text::Utf16Length(path) >= kMaxPathUnits) return 0;
  return platform::ProbeWriteAccess(path) == platform::WriteProbe::kWritable ? 1 : 0;
}

int CanOpenForWriting(IFileOperations& files, const std::string& path, const platform::FileUseSnapshot& snapshot) {
  if (path.empty() || platform::text::Utf16Length(path) >= kMaxPathUnits) return 0;
  return files.ProbeWritable(path, snapshot) == platform::WriteProbe::kWritable ? 1 : 0;
}

int DeleteFolderTree(IFileOperations& files, const std::string& path, const LogLineSink& log,
                     const FolderRetryPolicy& policy) {
  if (path.empty()) return 0;
  // Without its trailing separator: "link/" would name what the link points to.
  std::string folder = path;
  while (folder.size() > 1 && EndsWithSeparator(folder)) folder.pop_back();
  const std::optional<platform::TreeEntryKind> kind = files.KindOf(folder);
  // Nothing to wait for: a folder that is not there is gone already.
  if (!kind) return 1;
  if (*kind != platform::TreeEntryKind::kFolder) {
    // A link given as the folder itself: the link goes, what it points to stays.
    if (*kind != platform::TreeEntryKind::kLink) return 0;
    return files.Discard(folder) ? 1 : 0;
  }
  for (const platform::TreeEntry& entry : files.ListFolder(folder)) {
    const std::string child = ChildPath(folder, entry.name);
    if (entry.kind == platform::TreeEntryKind::kFolder) {
      // The result is dropped: a child that stays, after using up its own retries, makes this
      // folder's removal fail and be retried in turn.
      DeleteFolderTree(files, child, log, policy);
    } else {
      files.Discard(child);  // results are ignored: a file in use stays
    }
  }
  if (RemoveFolderOnce(files, folder)) return 1;
  // With maxRetries 2 there are three tries in all, as the one above neither waits nor logs.
  for (int retry = 1; retry <= policy.maxRetries; ++retry) {
    std::this_thread::sleep_for(policy.wait);
    const bool removed = RemoveFolderOnce(files, folder);
    if (log) {
      char line[64];
      // Just the number goes through the buffer; the path is appended as a string, so a long one
      // is not cut.
      std::snprintf(line, sizeof line, "times:(%d),delete file/path :(", retry);
      log(line + path + ") \n");
    }
    if (removed) return 1;
  }
  return 0;
}

int RenameInSubfolders(IFileOperations& files, const std::string& root, const std::string& oldName,
                       const std::string& newName) {
  if (root.empty()) return 0;
  for (const platform::TreeEntry& entry : files.ListFolder(root)) {
    // Plain files and links are skipped: a link could lead anywhere.
    if (entry.kind != platform::TreeEntryKind::kFolder) continue;
    const std::string folder = ChildPath(root, entry.name) + platform::kPathSeparator;
    // The result is dropped, so a subfolder without the old name, or with the new name already
    // taken, does not stop the others.
    files.Rename(folder + oldName, folder + newName);
  }
  return 1;
}
