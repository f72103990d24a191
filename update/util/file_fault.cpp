#include "update/util/file_fault.h"

#include <atomic>
#include <mutex>

namespace {

// The hook is set by a test's thread and read by the worker thread that installs.
std::mutex g_hookMutex;  // guards g_hook
FileFaultHook g_hook;
// Mirrors whether g_hook is set, so that the common case takes no lock.
std::atomic<bool> g_hookSet{false};

}  // namespace

void SetFileFaultHook(FileFaultHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
  g_hookSet.store(static_cast<bool>(g_hook));
}

bool FileOperationFails(FileOperation operation, const std::string& path) {
  if (!g_hookSet.load()) return false;
  FileFaultHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  // Called outside the lock: a hook may itself run file operations.
  return hook && hook(operation, path);
}
