// The post-setup commands that the server supplies in postsetup.dat.
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"

int CUpdateEngine::RunPostSetup() {
  // Not built yet.
  CUpdateLog::Instance().Write("[error]post setup is not available.");
  return 0;
}
