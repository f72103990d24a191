// CInstallJournal: what an installation has done to the installation folder so far,
// on disk, so that an installation cut off at any moment (process killed, power lost)
// is undone at the next start, or finished when it had already come through.
//
// The file "update.journal" in the data folder is a list of records, one per line:
//   <8 hex digits: FNV-1a of the rest> <kind> <fields, blank-separated, %-escaped>
//   begin  <new version> <updater version> <display version>
//   aside  <file>     the file is about to be moved to <file>.backup
//   new    <file>     the file did not exist and is about to be created
//   folder <folder>   the folder did not exist and is about to be created
//   commit            every new file is on the disk: the installation came through
//   abort             the installation failed and is being recovered: undo, whatever
//                     came before
// Every change an installation makes to existing files of the installation folder is an
// "aside": the files the extraction replaces, and those the post-setup script removes or
// replaces (its "rm" and "execwaitdel" targets, the version list allverx.dat).
// Each record reaches the disk before the step it announces starts, so the step of a
// torn or missing last record never began; reading stops at the first bad record.
// The journal is deleted when the installation ended (succeeded or recovered).
//
// Undoing walks the records backwards: a file set aside whose backup exists gets it
// back, a new file is deleted, a new folder removed when empty. Finishing is the
// clean-up after success (the engine's FinishInstall), with the versions from "begin".
//
// One journal per installation, used on the thread that runs the installation. Every
// file operation, its own records included, goes through the installation's
// IFileOperations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "update/util/file_operations.h"

struct InstallJournalRecord {
  enum class Kind { kBegin, kAside, kNew, kFolder, kCommit, kAbort };
  Kind kind = Kind::kBegin;
  std::vector<std::string> fields;

  bool operator==(const InstallJournalRecord&) const = default;
};

// The pure half: records to lines and back.
std::string EncodeJournalRecord(const InstallJournalRecord& record);
// Every complete, intact record from the start up to the first one that is not.
std::vector<InstallJournalRecord> DecodeJournal(std::string_view content);

// What an interrupted installation left, read back at start-up.
struct InterruptedInstall {
  std::string newVersion;
  std::string updaterVersion;
  std::string displayVersion;
  bool committed = false;  // and not abandoned afterwards
  std::vector<InstallJournalRecord> records;  // "begin" first
};

class CInstallJournal {
 public:
  explicit CInstallJournal(IFileOperations& files, std::string path = {}) : m_files(&files), m_path(std::move(path)) {}

  void SetPath(std::string path) { m_path = std::move(path); }
  const std::string& Path() const { return m_path; }
  bool IsOpen() const { return m_open; }

  // Starts the journal of an installation (replacing any older one). False when it
  // could not be written: the installation must not start.
  bool Begin(const std::string& newVersion, const std::string& updaterVersion, const std::string& displayVersion);

  // Moves an existing file of the installation aside to its ".backup" name, after
  // journalling it: a stale backup of an earlier run is deleted first, and the move is
  // on the disk before this returns. A file already set aside or created in this
  // installation is left where it is (its first backup stays the one to restore).
  // Non-zero when the file is aside (or already was).
  int MoveAside(const std::string& file);
  // Journals a file that does not exist yet, and every missing folder above it, before
  // the caller creates them. False when the journal could not be written.
  bool WillCreate(const std::string& file);
  // Flushes the files the installation wrote, then journals that it came through.
  bool Commit(const std::vector<std::string>& writtenFiles);
  // Journals that the installation failed and its recovery starts.
  bool Abandon();
  // The files set aside in this installation, in order.
  std::vector<std::string> SetAsideFiles() const;
  // Deletes the journal: the installation is over, either way.
  void End();

  // --- start-up ---
  // What the journal at this path holds; empty when there is none, or it holds no
  // intact "begin".
  static std::optional<InterruptedInstall> Read(IFileOperations& files, const std::string& path);
  // Puts the installation folder back as it was before the installation: every file
  // set aside gets its backup back, every new file and folder goes. Each step is on
  // the disk before the next; safe to repeat after another interruption.
  static void Undo(IFileOperations& files, const InterruptedInstall& install);
  // Takes over a committed installation's journal so that the clean-up can finish it.
  void Resume(const InterruptedInstall& install);

 private:
  bool Append(const InstallJournalRecord& record);

  IFileOperations* m_files;
  std::string m_path;
  bool m_open = false;
  std::vector<std::string> m_setAside;
  std::unordered_set<std::string> m_touched;  // set aside or created in this installation
};
