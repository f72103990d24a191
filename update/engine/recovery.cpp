// Recovery after a failed installation: every file that was moved aside goes back.
#include "update/engine/update_engine.h"
#include "update/util/folder_paths.h"

void CUpdateEngine::RecoverFromBackups() {
  IFileOperations& files = Files();
  for (const CDataFile& row : m_updateList) {
    if (!(row.m_flags & CDataFile::kFlagBackedUp)) continue;
    const std::string file = m_config.m_installFolder + ToLocalSeparators(row.Name());
    files.Restore(m_journal.BackupOf(file), file);  // results are not checked: restore what can be
  }
  // The rest of the installation set files aside through the journal too (what the
  // post-setup script removed, the version list it replaced): a backup left there would
  // otherwise be litter, and the version list would claim the new versions. Backups the
  // loop above restored are gone already.
  for (const std::string& file : m_journal.SetAsideFiles()) {
    const std::string backup = m_journal.BackupOf(file);
    if (files.Exists(backup)) files.Restore(backup, file);
  }
}
