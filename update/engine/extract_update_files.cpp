// Extraction of the downloaded archives into the installation folder, every replaced
// file moved aside as ".backup" first. Every move aside and every new file goes through
// the installation's journal before it happens, so that an installation cut off here is
// undone at the next start; every file put in place is journalled as made, so that the
// undo can tell it from one that someone else put there later.
#include "platform/message_box.h"
#include "update/engine/status_entries.h"
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"
#include "update/util/cabinet.h"
#include "update/util/file_helpers.h"
#include "update/util/folder_paths.h"
#include "update/util/update_strings.h"

namespace {

constexpr int kInUseChances = 3;
constexpr int kFileNotFound = 2;  // the system's code for a file that is not there

}  // namespace

int CUpdateEngine::ExtractUpdateFiles() {
  CUpdateLog& log = Log();
  const LogLineSink logLine = [&log](const std::string& line) { log.Write("%s", line.c_str()); };
  log.Write("[info]extract files...");
  // Taken again before every new try, so that a file the user has just let go is seen.
  IFileOperations& files = Files();
  platform::FileUseSnapshot inUse = files.TakeUseSnapshot();
  for (CDataFile& row : m_updateList) {
    const std::string name = ToLocalSeparators(row.Name());
    const std::string target = m_config.m_installFolder + name;
    const std::string archive = m_config.m_updateFolder + name + ".dat";
    const std::string targetFolder = FolderOfPath(target);
    const char* targetText = target.c_str();
    unsigned long error = 0;
    const auto fail = [&] {
      log.Write("[error]failed to decompress %s.", targetText);
      // Wine's cabinet iteration leaves no error code behind a damaged archive: "ErrorCode:0"
      // would tell the user nothing true, so that case names the damage instead.
      MessageBox().Show(error != 0 ? FormatUpdateString(kStringExtractionFailed, targetText, static_cast<int>(error))
                                   : FormatUpdateString(kStringArchiveDamaged, targetText),
                        "", platform::kMbOk | platform::kMbIconStop | platform::kMbTopmost);
      m_resultCode = kResultExtractionFailed;
      SendStatus(m_account, kReportSetup, 0, target);
      log.WriteStatus(kSetupFailedEntry, m_account.c_str(), kStageSetup, kComponentClient, targetText);
      return 0;
    };

    // A link where the product's file (or a folder on the way) should be: nothing is
    // written through it, and the installation is recovered.
    if (const std::optional<std::string> link = files.FindLink(target)) {
      log.Write("[error]refused %s: a link on the way: %s", targetText, link->c_str());
      error = kFileNotFound;
      return fail();
    }
    if (files.Exists(target)) {
      bool skip = false;
      for (int tries = 0; !CanOpenForWriting(files, target, inUse);) {
        if (tries >= kInUseChances) {
          log.Write("[error]failed to extract %s, IMUPDATE canceled.", targetText);
          m_failureText = LoadUpdateString(kStringRetriesExhausted);
          m_resultCode = kResultExtractionCancelled;
          return 0;
        }
        ++tries;
        log.Write("[error]failed to extract %s, can't access.", targetText);
        const int answer =
            MessageBox().Show(FormatUpdateString(kStringFileInUse, targetText), LoadUpdateString(kStringCaption),
                              platform::kMbCancelTryContinue | platform::kMbIconWarning | platform::kMbTopmost);
        if (answer == platform::kIdTryAgain) {
          log.Write("[error]failed to extract %s, retry.", targetText);
          inUse = files.TakeUseSnapshot();
          continue;
        }
        if (answer == platform::kIdContinue) {
          skip = true;
          break;
        }
        log.Write("[error]failed to extract %s, user canceled.", targetText);
        m_resultCode = kResultExtractionCancelled;
        return 0;
      }
      if (skip) continue;  // this file stays at its old version
      if (!m_journal.MoveAside(target)) {
        // Overwritten without a backup, the old file could never come back: the
        // installation fails here and is recovered instead.
        log.Write("[error]failed to backup %s", targetText);
        m_resultCode = kResultExtractionFailed;
        return 0;
      }
      row.m_flags |= CDataFile::kFlagBackedUp;
    } else {
      m_journal.WillCreate(target);  // the folders it needs too, before they are made
      CreateFolderTree(files, targetFolder);
    }

    // Each file the archive puts down is journalled first; one that would replace a file
    // without a backup (another file of the product) is refused.
    std::vector<std::string> written;
    const CabinetFileGate gate = [&](const std::string& file) {
      if (files.Exists(file) || !m_journal.WillCreate(file)) return false;
      written.push_back(file);
      return true;
    };
    const int extracted = files.ExtractCabinet(targetFolder, archive, logLine, gate, error);
    for (const std::string& file : written)
      if (files.KindOf(file) == platform::TreeEntryKind::kFile) m_journal.Made(file);
    if (!extracted) return fail();
    // An archive without its row's file would leave the file deleted and its row
    // claiming the new version.
    if (files.KindOf(target) != platform::TreeEntryKind::kFile) {
      log.Write("[error]%s holds no %s", archive.c_str(), row.Name().c_str());
      error = kFileNotFound;
      return fail();
    }
    ++m_extractedCount;
    row.m_flags |= CDataFile::kFlagExtracted;
    NotifyDialog(kNoticeFileExtracted, reinterpret_cast<std::uintptr_t>(targetText), 1);
    log.Write("[info]sucess to decompress %s.", targetText);
  }
  return 1;
}
