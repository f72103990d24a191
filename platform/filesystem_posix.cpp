// Linux backend of the file-system helpers: fopen, and the owner's write bit.
#include "platform/filesystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace platform {

std::string ShortPathForm(const std::string& utf8Path) { return utf8Path; }

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  // "e": close on exec, so that programs we start never inherit our files.
  std::string withCloexec = std::string(mode) + "e";
  return std::fopen(utf8Path.c_str(), withCloexec.c_str());
}

bool MoveReplaceFile(const std::string& newUtf8Path, const std::string& existingUtf8Path) {
  // As MoveFileEx with replacing: files only; rename would also move a folder.
  struct stat info {};
  if (::lstat(existingUtf8Path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return std::rename(existingUtf8Path.c_str(), newUtf8Path.c_str()) == 0;
}

bool CopyFileReplacing(const std::string& sourceUtf8Path, const std::string& targetUtf8Path) {
  std::error_code error;
  return std::filesystem::copy_file(sourceUtf8Path, targetUtf8Path, std::filesystem::copy_options::overwrite_existing,
                                    error);
}

namespace {

void GrantOne(const std::string& folder, WriteAccessReport& report) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  ++report.foldersVisited;
  if (info.st_mode & S_IWUSR) return;
  if (info.st_uid != ::geteuid()) {
    ++report.foldersNotOwned;
    return;
  }
  if (::chmod(folder.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0) {
    ++report.foldersGranted;
  } else {
    ++report.failures;
  }
}

}  // namespace

WriteAccessReport EnsureUserCanWrite(const std::string& folder) {
  WriteAccessReport report;
  struct stat info {};
  if (folder.empty() || ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return report;
  report.rootFound = true;
  GrantOne(folder, report);
  std::error_code error;
  // Owner first, then descend: a folder without its write bit may still be listed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_symlink(error)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory(error)) GrantOne(it->path().string(), report);
  }
  if (error) ++report.failures;
  return report;
}

}  // namespace platform
