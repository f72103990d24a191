// Whether a file that came from the update server may be started or loaded.
#include "update/engine/update_engine.h"

bool CUpdateEngine::IsTrustedFile(const std::string& path, std::string& reason) const {
  return m_services.trust->IsTrusted(path, reason);
}
