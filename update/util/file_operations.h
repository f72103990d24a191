// IFileOperations: every file operation of the installation, its recovery (after a
// failure and after a crash), the saved status and the self-update, each named by what
// it is for. The engine and its stages reach the disk only through here, so this is
//  - the fault seam: a test wraps the system's implementation in a decorator that makes
//    any change fail, or ends the process there (testing/faulting_file_operations.h),
//    and every operation of those paths is covered by construction;
//  - the one place that decides how each change reaches the disk: changes are left to
//    the system's buffering, apart from the few asked for as durable, until the caller
//    says that everything so far must be on the disk (FlushChanges);
//  - the one place that decides which paths may be used at all: once confined to the
//    installation, update and data folders (ConfineTo), a change below none of them is
//    refused, and nothing is written, moved, extracted, deleted, run or loaded through a
//    symbolic link, junction or other reparse point below them (platform/confined_tree.h):
//    such a step fails and is logged.
//
// Paths are full UTF-8 paths with local separators, each below the installation, update
// or data folder, apart from the updater's own program file as the source of its copy.
// Questions change nothing and are never made to fail; changes return true on success.
//
// The system's implementation may be called from any thread. The installation calls it
// on the thread that runs it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/confined_tree.h"
#include "platform/file_tree.h"
#include "platform/filesystem.h"

// One line for the run log.
using LogLineSink = std::function<void(const std::string& line)>;
// Asked with the full target name before a cabinet's file is written; false refuses the
// file (the extraction then fails).
using CabinetFileGate = std::function<bool(const std::string& fullTarget)>;

// Whether a change must be on the disk when it returns, or may wait for FlushChanges.
enum class Durability { kBuffered, kOnDisk };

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
  kRemove,             // a file (or a link itself) deleted that an installation accounts for
  kDiscard,            // a file (or a link itself) deleted that nothing will miss: downloads, staging
  kRename,             // a move that never replaces
  kWriteNew,           // a new file under a free name, whole or not at all
  kFlushChanges,       // every change so far on the disk
  kExtractCabinet,     // every file of one cabinet into one folder
  kRunProgram,         // a program from the installation or the update folder, run and waited for
  kRegisterServer,     // a library's DllRegisterServer
  kUnregisterServer,   // a library's DllUnregisterServer
  kGrantAccess,        // the installation folder made writable for the current user
};

class IFileOperations {
 public:
  virtual ~IFileOperations() = default;

  // The folders every change must stay below (each refused step logged through log).
  // Not called: every path is used as given (tests of single operations).
  virtual void ConfineTo(const std::vector<std::string>& folders, const LogLineSink& log) = 0;

  // --- questions ---
  // A file, a folder or a link (not followed) is there.
  virtual bool Exists(const std::string& path) = 0;
  // What the entry itself is, a link not followed; nothing when there is none.
  virtual std::optional<platform::TreeEntryKind> KindOf(const std::string& path) = 0;
  virtual std::vector<platform::TreeEntry> ListFolder(const std::string& folder) = 0;
  virtual bool ReadWhole(const std::string& path, std::string& content) = 0;
  // Which file the path holds now and how it last changed; nothing for a folder, a
  // link or no entry.
  virtual std::optional<platform::FileIdentity> IdentityOf(const std::string& path) = 0;
  // The first link from the confining folder down to the path itself; nothing when there
  // is none or the operations are not confined.
  virtual std::optional<std::string> FindLink(const std::string& path) = 0;
  // What the running processes hold, for ProbeWritable (platform/file_tree.h).
  virtual platform::FileUseSnapshot TakeUseSnapshot() = 0;
  virtual platform::WriteProbe ProbeWritable(const std::string& path, const platform::FileUseSnapshot& snapshot) = 0;

  // --- changes: folders ---
  // True when the folder exists afterwards; its parent must exist.
  virtual bool MakeFolder(const std::string& folder) = 0;
  virtual bool RemoveEmptyFolder(const std::string& folder) = 0;

  // --- changes: whole files ---
  // Replaces the file's content at once: a reader sees the old content or the new one.
  virtual bool WriteWhole(const std::string& path, const std::string& content,
                          Durability durability = Durability::kOnDisk) = 0;
  // Appends to the file (created when missing); a cut-off append leaves only a partial tail.
  virtual bool AppendRecord(const std::string& path, const std::string& text, Durability durability) = 0;
  // A new file under a name that must be free; it never shows under its name half written.
  virtual bool WriteNew(const std::string& path, const std::string& content) = 0;

  // --- changes: left to the system's buffering until FlushChanges ---
  // An existing file of the installation moved to its backup name (an older backup of
  // that name is replaced).
  virtual bool SetAside(const std::string& file, const std::string& backup) = 0;
  // A backup moved back over its file.
  virtual bool Restore(const std::string& backup, const std::string& file) = 0;
  // A new file moved over the file it replaces (or to a name not taken yet).
  virtual bool Replace(const std::string& newFile, const std::string& target) = 0;
  // Deletes a file or a link itself, never a folder; true also when it was not there.
  virtual bool Remove(const std::string& path) = 0;
  virtual bool CopyOver(const std::string& source, const std::string& target) = 0;
  // False when the target exists.
  virtual bool CopyNew(const std::string& source, const std::string& target) = 0;
  // Deletes a file or a link itself, never a folder; false when it was not there.
  virtual bool Discard(const std::string& path) = 0;
  // A move that never replaces: false when the new name is taken.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;

  // --- the flush ---
  // Every change made through these operations so far is on the disk when it returns
  // (platform/confined_tree.h says how).
  virtual bool FlushChanges() = 0;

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

// The system's: the platform's calls through platform/confined_tree.h. Process-wide,
// never destroyed.
IFileOperations& SystemFileOperations();
