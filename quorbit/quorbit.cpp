// The library's three exports. Exceptions never cross them: a failure (no memory)
// leaves the call without effect.
#include "quorbit/quorbit.h"

#include "common/profile.h"
#include "platform/text.h"
#include "quorbit/qob_collector.h"

extern "C" {

QUORBIT_API void QUORBIT_CDECL AddIntoQOB() {}

QUORBIT_API void QUORBIT_CDECL SetUserInfo(const wchar_t* userText) {
  try {
    const std::string text = userText ? platform::text::WideToUtf8(userText) : std::string();
    CQobCollector::Instance(&text);
  } catch (...) {
  }
}

QUORBIT_API int QUORBIT_CDECL RePortProtectionSoftwareInfo() {
  try {
    CQobCollector::Instance().ReportProtection(*CProfile::GetProfile(kQobProfileNumber));
  } catch (...) {
  }
  return 0;
}

}  // extern "C"
