// Extraction of the downloaded archives into the installation folder, every replaced
// file moved aside as ".backup" first.
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"

int CUpdateEngine::ExtractUpdateFiles() {
  // Not built yet: the installation fails as an extraction failure, and the request
  // recovers.
  CUpdateLog::Instance().Write("[error]extraction of update files is not available.");
  m_resultCode = 132;
  return 0;
}
