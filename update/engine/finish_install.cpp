// After a successful installation: the new versions recorded, the backups removed, the
// update folder cleaned.
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"

int CUpdateEngine::FinishInstall() {
  // Not built yet.
  CUpdateLog::Instance().Write("[error]finishing the installation is not available.");
  return 0;
}
