// ITrustCheck: whether a program or library that came from the update server may be
// started or loaded. The system's check is platform/trust.h (Authenticode on Windows,
// an appended CMS signature on Linux). Any thread.
#pragma once

#include <string>

class ITrustCheck {
 public:
  virtual ~ITrustCheck() = default;
  // True when the file carries a valid signature; false with the reason for the log.
  virtual bool IsTrusted(const std::string& path, std::string& reason) = 0;
};

// Process-wide, never destroyed.
ITrustCheck& SystemTrustCheck();
