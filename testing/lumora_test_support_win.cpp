// Windows: the upload test server is a native process that the test script starts.
#include "testing/lumora_test_support.h"
#include "platform/environment.h"

namespace lumora_testing {

std::string UploadServerAddress() { return platform::GetEnv("ZENTU_TEST_UPLOAD_SERVER").value_or(std::string()); }

}  // namespace lumora_testing
