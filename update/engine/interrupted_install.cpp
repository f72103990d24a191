// An installation that was cut off (the process killed, the power lost) is found by
// its journal at the next start and settled before anything else runs: undone when it
// had not come through, so that the saved status installs again as usual; finished
// when it had, so that only the clean-up is repeated.
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"

int CUpdateEngine::RecoverInterruptedInstall() {
  m_journal.SetPath(m_config.m_dataFolder + kJournalFileName);
  const std::optional<InterruptedInstall> interrupted = CInstallJournal::Read(Files(), m_journal.Path());
  if (!interrupted) {
    m_journal.End();  // a journal without an intact start announced no change
    return 0;
  }
  CUpdateLog& log = Log();
  if (!interrupted->committed) {
    log.Write("[info]undoing an interrupted installation of %s.", interrupted->newVersion.c_str());
    CInstallJournal::Undo(Files(), *interrupted);
    m_journal.End();
    return 1;
  }
  log.Write("[info]finishing an interrupted installation of %s.", interrupted->newVersion.c_str());
  m_serverVersion = interrupted->newVersion;
  m_serverUpdaterVersion = interrupted->updaterVersion;
  m_displayVersion = interrupted->displayVersion;
  m_updateList.clear();  // the backups to delete are the journal's
  m_journal.Resume(*interrupted);
  // Kept when the clean-up fails, so that the next start tries again.
  if (FinishInstall()) m_journal.End();
  return 1;
}
