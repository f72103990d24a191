// IFileOperations: every file operation of the installation, its recovery (after a
// failure and after a crash), the saved status and the self-update, each named by what
// it is for. The engine and its stages reach the disk only through here, so this is
//  - the fault seam: a test wraps the system's implementation in a decorator that makes
//    any change fail, or ends the process there (testing/faulting_file_operations.h),
//    and every operation of those paths is covered by construction;
//  - the one place that decides how each change reaches the disk (which ones are
//    flushed, and when) and which paths may be used at all.
//
// Paths are full UTF-8 paths with local separators, each below the installation, update
// or data folder, apart from the updater's own program file as the source of its copy.
// Questions change nothing and are never made to fail; changes return true on success.
//
// The system's implementation keeps no state: any thread may call it. The installation
// calls it on the thread that runs it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_tree.h"
#include "platform/filesystem.h"

// One line for the run log.
using LogLineSink = std::function<void(const std::string& line)>;
// Asked with the full target name before a cabinet's file is written; false refuses the
// file (the extraction then fails).
using CabinetFileGate = std::function<bool(const std::string& fullTarget)>;

// The changes, as the fault seam names them.
enum class FileOperation {
  kMakeFolder,         // one folder, its parent existing
  kRemoveEmptyFolder,  // one empty folder (each try of DeleteFolderTree)
  kWriteWhole,         // a whole file replaced at once: the saved status, a new journal
  kAppendRecord,       // a journal record
  kSetAside,           // an installed file moved to its backup name
  kRestore,            // a backup moved back over its file
  kReplace,            // a new file moved over the one it replaces
  kCopyOver,           // a copy that replaces its target
  kCopyNew,            // a copy that never replaces
  kRemove,             // a file (or a link itself) deleted, on the disk when it returns
  kDiscard,            // a file (or a link itself) deleted that nothing will miss: downloads, staging
  kRename,             // a move that never replaces
  kFlushFile,
  kFlushFolder,
  kExtractCabinet,     // every file of one cabinet into one folder
  kRunProgram,         // a program from the installation or the update folder, run and waited for
  kRegisterServer,     // a library's DllRegisterServer
  kUnregisterServer,   // a library's DllUnregisterServer
  kGrantAccess,        // the installation folder made writable for the current user
};

class IFileOperations {
 public:
  virtual ~IFileOperations() = default;

  // --- questions ---
  // A file, a folder or a link (not followed) is there.
  virtual bool Exists(const std::string& path) = 0;
  // What the entry itself is, a link not followed; nothing when there is none.
  virtual std::optional<platform::TreeEntryKind> KindOf(const std::string& path) = 0;
  virtual std::vector<platform::TreeEntry> ListFolder(const std::string& folder) = 0;
  virtual bool ReadWhole(const std::string& path, std::string& content) = 0;
  // What the running processes hold, for ProbeWritable (platform/file_tree.h).
  virtual platform::FileUseSnapshot TakeUseSnapshot() = 0;
  virtual platform::WriteProbe ProbeWritable(const std::string& path, const platform::FileUseSnapshot& snapshot) = 0;

  // --- changes: folders ---
  // True when the folder exists afterwards; its parent must exist.
  virtual bool MakeFolder(const std::string& folder) = 0;
  virtual bool RemoveEmptyFolder(const std::string& folder) = 0;

  // --- changes: whole files, each on the disk when it returns ---
  // Replaces the file's content at once: a reader sees the old content or the new one.
  virtual bool WriteWhole(const std::string& path, const std::string& content) = 0;
  // Appends to the file (created when missing); a cut-off append leaves only a partial tail.
  virtual bool AppendRecord(const std::string& path, const std::string& text) = 0;
  // An existing file of the installation moved to its backup name (an older backup of
  // that name is replaced).
  virtual bool SetAside(const std::string& file, const std::string& backup) = 0;
  // A backup moved back over its file.
  virtual bool Restore(const std::string& backup, const std::string& file) = 0;
  // A new file moved over the file it replaces (or to a name not taken yet).
  virtual bool Replace(const std::string& newFile, const std::string& target) = 0;
  // Deletes a file or a link itself, never a folder; true also when it was not there.
  virtual bool Remove(const std::string& path) = 0;

  // --- changes: left to the system's buffering ---
  virtual bool CopyOver(const std::string& source, const std::string& target) = 0;
  // False when the target exists.
  virtual bool CopyNew(const std::string& source, const std::string& target) = 0;
  // Deletes a file or a link itself, never a folder; false when it was not there.
  virtual bool Discard(const std::string& path) = 0;
  // A move that never replaces: false when the new name is taken.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;

  // --- flushes ---
  virtual bool FlushFile(const std::string& path) = 0;
  virtual bool FlushFolder(const std::string& folder) = 0;

  // --- composite operations on files of the installation ---
  // Every file of the cabinet into the folder (update/util/cabinet.h); error gets the
  // system's code of a failure. Non-zero when every file was handled.
  virtual int ExtractCabinet(const std::string& folder, const std::string& cabinet, const LogLineSink& log,
                             const CabinetFileGate& gate, unsigned long& error) = 0;
  // Runs the program hidden and waits for it (update/util/process_helpers.h).
  virtual bool RunAndWait(const std::string& program, const std::string& parameters) = 0;
  virtual bool RegisterServer(const std::string& library) = 0;
  virtual bool UnregisterServer(const std::string& library) = 0;
  // Gives the current user write access below the folder where it lacks it.
  virtual platform::WriteAccessReport GrantWriteAccess(const std::string& folder) = 0;
};

// The system's: the platform's calls, each change durable where its comment says so.
// Process-wide, never destroyed.
IFileOperations& SystemFileOperations();
