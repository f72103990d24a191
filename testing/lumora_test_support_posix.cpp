// Linux: the upload test server runs in the test process, started on first use and
// stopped (its thread joined) when the process ends.
#include "testing/lumora_test_support.h"
#include "tools/upload_server/upload_test_server.h"

namespace lumora_testing {

std::string UploadServerAddress() {
  static zentu_tools::UploadTestServer server;
  static const bool started = server.Start();
  return started ? server.Address() : std::string();
}

}  // namespace lumora_testing
