// An installation that was cut off (the process killed, the power lost) is found by
// its journal at the next start and settled before anything else runs: undone when it
// had not come through, so that the saved status installs again as usual; finished
// when it had, so that only the clean-up is repeated. Either way only what the journal
// names below the installation and data folders is touched, and only as far as it is
// still as that installation left it.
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
  const JournalBounds bounds{m_config.m_installFolder, m_config.m_dataFolder, m_config.m_installedVersion,
                             [&log](const std::string& line) { log.Write("%s", line.c_str()); }};
  const JournalVersions& versions = interrupted->versions;
  if (!interrupted->committed) {
    log.Write("[info]undoing an interrupted installation of %s.", versions.newVersion.c_str());
    CInstallJournal::Undo(Files(), *interrupted, bounds);
    m_journal.End();
    return 1;
  }
  log.Write("[info]finishing an interrupted installation of %s.", versions.newVersion.c_str());
  m_serverVersion = versions.newVersion;
  m_serverUpdaterVersion = versions.updaterVersion;
  m_displayVersion = versions.displayVersion;
  m_updateList.clear();  // the backups to delete are the journal's
  m_journal.Resume(*interrupted, bounds);
  // Kept when the clean-up fails, so that the next start tries again.
  if (FinishInstall()) m_journal.End();
  return 1;
}
