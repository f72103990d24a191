#include "update/net/download.h"

#include <cstdio>
#include <memory>

#include "platform/filesystem.h"
#include "update/net/update_log.h"
#include "update/util/folder_paths.h"

namespace {

constexpr std::size_t kChunk = 4096;

// Names come from the server's lists. One that climbs out of the update folder or
// names a rooted path is refused, so the server cannot choose where files land.
bool IsSafeRelativeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

int DownloadToUpdateFolder(CHttpClientCore& http, CUpdateLog& log, const std::string& basePath,
                           const std::string& updateFolder, const std::string& name, std::uint32_t* bytes) {
  if (!http.Connect(nullptr)) return 0;
  if (!IsSafeRelativeName(name)) {
    log.Write("[error]refused file name %s", name.c_str());
    return 0;
  }
  std::unique_ptr<platform::HttpRequest> file;
  if (!http.Get(file, basePath + name)) {
    log.Write("[error]failed to get http file %s", name.c_str());
    return 0;
  }
  std::string localPath = updateFolder;
  for (const char c : name) localPath.push_back(c == '/' || c == '\\' ? platform::kPathSeparator : c);
  std::string parent;
  GetParentPath(localPath, parent);
  if (!parent.empty()) CreateFolderTree(parent);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> local(platform::OpenFile(localPath, "wb"), &std::fclose);
  if (!local) {
    log.Write("[error]failed to open file %s", localPath.c_str());
    return 0;
  }
  std::uint32_t total = 0;
  char buffer[kChunk];
  for (;;) {
    const long n = file->Read(buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 || std::fwrite(buffer, 1, static_cast<std::size_t>(n), local.get()) != static_cast<std::size_t>(n)) {
      // A broken transfer is a failed download, never a short file taken as whole.
      log.Write("[error]failed to read http file %s", name.c_str());
      return 0;
    }
    total += static_cast<std::uint32_t>(n);
  }
  if (std::fflush(local.get()) != 0) {
    log.Write("[error]failed to write file %s", localPath.c_str());
    return 0;
  }
  if (bytes) *bytes = total;
  return 1;
}
