// Test-only: the server module that the test filters of this program count in (a test
// program is no COM server; the count only has to exist).
#pragma once

#include "platform/com_server.h"

namespace testing_support {

inline platform::com::ServerModule& TestFilterModule() {
  static platform::com::ServerModule module;
  return module;
}

}  // namespace testing_support
