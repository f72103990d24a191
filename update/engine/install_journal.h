// CInstallJournal: what an installation has done to the installation folder so far,
// on disk, so that an installation cut off at any moment (process killed, power lost)
// is undone at the next start, or finished when it had already come through; and undone
// only as far as the files are still as the installation left them.
//
// The file "update.journal" in the data folder is a list of records, one per line:
//   <8 hex digits: FNV-1a of the rest> <kind> <fields, blank-separated, %-escaped>
//   begin  <new version> <updater version> <display version> <installed version>
//   aside  <file> <backup> <identity>  the file (which is that one) is to be moved to
//                                      its backup name
//   new    <file>     the file did not exist and is to be created
//   folder <folder>   the folder did not exist and is to be created
//   made   <file> <identity>  the installation has put this file in place
//   commit            every new file is on the disk: the installation came through
//   abort             the installation failed and is being recovered: undo, whatever
//                     came before
// An identity (platform/confined_tree.h) names the very file and its last change, so
// that the undo can tell a file of this installation from one that someone else put
// there later. Every change an installation makes to existing files of the installation
// folder is an "aside": the files the extraction replaces, and those the post-setup
// script removes or replaces (its "rm" and "execwaitdel" targets, the version list).
//
// The flushes: the journal's start, with every change the extraction is going to make
// ("aside", "new" and "folder" for each file of the update list), is on the disk before
// the first of them; a record of a change that was not announced there is on the disk
// before its change; the changes themselves and the "made" records wait for the commit,
// before which everything is flushed at once; the commit record is flushed; and the
// clean-up is flushed once before the journal goes. So a power cut leaves a journal that
// announces every change that may have reached the disk.
//
// Undoing walks the records backwards: a file set aside gets its backup back when the
// backup is still the file that was set aside and the file there now is what the
// installation made (or nothing); a new file goes when it is what the installation made;
// a new folder goes when empty. When the product's recorded version is no longer the
// one the installation started from, someone installed the product meanwhile: nothing is
// restored, and only the backups are removed. Entries for paths below neither the
// installation nor the data folder are never acted on.
//
// One journal per installation, used on the thread that runs the installation. Every
// file operation, its own records included, goes through the installation's
// IFileOperations.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "update/util/file_operations.h"

struct InstallJournalRecord {
  enum class Kind { kBegin, kAside, kNew, kFolder, kMade, kCommit, kAbort };
  Kind kind = Kind::kBegin;
  std::vector<std::string> fields;

  bool operator==(const InstallJournalRecord&) const = default;
};

// The pure half: records to lines and back.
std::string EncodeJournalRecord(const InstallJournalRecord& record);
// Every complete, intact record from the start up to the first one that is not.
std::vector<InstallJournalRecord> DecodeJournal(std::string_view content);

// The versions an installation starts with.
struct JournalVersions {
  std::string newVersion;
  std::string updaterVersion;
  std::string displayVersion;
  std::string installedVersion;  // the product's recorded version before it
};

// What an interrupted installation left, read back at start-up.
struct InterruptedInstall {
  JournalVersions versions;
  bool committed = false;  // and not abandoned afterwards
  std::vector<InstallJournalRecord> records;  // "begin" first
};

// Where an undo may act, and what it tells.
struct JournalBounds {
  std::string installFolder;     // each ends with a separator
  std::string dataFolder;
  std::string installedVersion;  // the product's recorded version now
  LogLineSink log;
};

class CInstallJournal {
 public:
  explicit CInstallJournal(IFileOperations& files, std::string path = {}) : m_files(&files), m_path(std::move(path)) {}

  void SetPath(std::string path) { m_path = std::move(path); }
  const std::string& Path() const { return m_path; }
  bool IsOpen() const { return m_open; }

  // The name a file is set aside under: its name and ".backup", unless a file of the
  // product may have that name (isProductFile), then ".backup2", ".backup3", ...
  using ProductFileTest = std::function<bool(const std::string& path)>;
  void SetProductFileTest(ProductFileTest test) { m_isProductFile = std::move(test); }
  std::string BackupNameFor(const std::string& file) const;

  // Starts the journal of an installation (replacing any older one) with every change
  // it is going to make: each existing file of `replaced` set aside, each of `created`
  // made new, with the folders it needs. On the disk when it returns; false when it
  // could not be written: the installation must not start.
  bool Begin(const JournalVersions& versions, const std::vector<std::string>& replaced = {},
             const std::vector<std::string>& created = {});

  // Moves an existing file of the installation aside to its backup name (an older file
  // of that name, a stale backup, is replaced), after journalling it unless Begin did. A
  // file already set aside or created in this installation is left where it is (its
  // first backup stays the one to restore). Non-zero when the file is aside (or
  // already was).
  int MoveAside(const std::string& file);
  // Journals a file that does not exist yet, and every missing folder above it, before
  // the caller creates them (on the disk before it returns, unless Begin announced it).
  // False when the journal could not be written.
  bool WillCreate(const std::string& file);
  // Journals that the installation has put this file in place, as it is now.
  void Made(const std::string& file);
  // Puts every change so far on the disk, then journals that the installation came
  // through.
  bool Commit();
  // Journals that the installation failed and its recovery starts.
  bool Abandon();
  // The files set aside in this installation, in order, and the backup of each.
  std::vector<std::string> SetAsideFiles() const;
  std::string BackupOf(const std::string& file) const;
  // Puts what came after the commit (or the recovery) on the disk, then deletes the
  // journal: the installation is over, either way.
  void End();

  // --- start-up ---
  // What the journal at this path holds; empty when there is none, or it holds no
  // intact "begin".
  static std::optional<InterruptedInstall> Read(IFileOperations& files, const std::string& path);
  // Puts the installation folder back as it was before the installation, as far as it
  // is still as the installation left it (see above). Safe to repeat after another
  // interruption.
  static void Undo(IFileOperations& files, const InterruptedInstall& install, const JournalBounds& bounds);
  // Takes over a committed installation's journal so that the clean-up can finish it.
  // Entries outside the bounds are dropped.
  void Resume(const InterruptedInstall& install, const JournalBounds& bounds);

 private:
  bool Append(const InstallJournalRecord& record, Durability durability);
  bool Announce(const std::string& file, std::vector<InstallJournalRecord>& records,
                std::unordered_set<std::string>& folders) const;

  IFileOperations* m_files;
  std::string m_path;
  bool m_open = false;
  ProductFileTest m_isProductFile;
  std::vector<std::string> m_setAside;
  std::unordered_map<std::string, std::string> m_backups;  // file -> its backup name, as journalled
  std::unordered_map<std::string, std::string> m_announcedAside;  // by Begin: file -> its identity then
  std::unordered_set<std::string> m_touched;               // set aside or created in this installation
  std::unordered_set<std::string> m_announced;             // journalled as new (or a folder) by Begin
};
