// The system's trust check of a file from the update server.
#include "platform/trust.h"
#include "update/util/trust_check.h"

namespace {

class CSystemTrustCheck : public ITrustCheck {
 public:
  bool IsTrusted(const std::string& path, std::string& reason) override {
    const platform::TrustVerdict verdict = platform::CheckFileTrust(path);
    reason = verdict.reason;
    return verdict.trusted;
  }
};

}  // namespace

ITrustCheck& SystemTrustCheck() {
  static CSystemTrustCheck* const check = new CSystemTrustCheck;
  return *check;
}
