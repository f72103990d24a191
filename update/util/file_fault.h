// The installer's fault seam: every file and process operation of the installation
// stages asks here first whether it must fail, so that tests can drive each failure
// path. Production code never sets a hook; then every question costs one atomic load.
#pragma once

#include <functional>
#include <string>

enum class FileOperation {
  kMoveReplace,      // a move that replaces (backups, restores)
  kExtractCabinet,   // one cabinet into a folder
  kCreateFolder,     // one folder of a tree
  kDeleteFile,       // one file
  kRemoveFolder,     // one empty folder (each try of DeleteFolderTree)
  kRenameFile,       // a move that never replaces
  kCopyFile,
  kRunProgram,
  kRegisterServer,
  kUnregisterServer,
  kDeleteRegistryKey,
};

// Answers true when the operation on this path must fail. Called on the thread that
// runs the operation (the worker's), so it must not block on that thread's owner.
using FileFaultHook = std::function<bool(FileOperation operation, const std::string& path)>;

// Tests only: puts a hook in place for the whole process; an empty one removes it.
void SetFileFaultHook(FileFaultHook hook);

// True when a hook is set and says this operation fails.
bool FileOperationFails(FileOperation operation, const std::string& path);

// A test's hook for as long as the object lives.
class ScopedFileFault {
 public:
  explicit ScopedFileFault(FileFaultHook hook) { SetFileFaultHook(std::move(hook)); }
  ~ScopedFileFault() { SetFileFaultHook({}); }
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;
};
