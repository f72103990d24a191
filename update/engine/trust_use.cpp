// Whether a file that came from the update server may be started or loaded.
#include "platform/trust.h"
#include "update/engine/update_engine.h"

bool CUpdateEngine::IsTrustedFile(const std::string& path, std::string& reason) const {
  if (m_trustCheck) return m_trustCheck(path, reason);
  const platform::TrustVerdict verdict = platform::CheckFileTrust(path);
  reason = verdict.reason;
  return verdict.trusted;
}
