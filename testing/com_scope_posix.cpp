// Linux backend of the test COM scope: the COM stand-in needs no apartment.
#include "testing/com_scope.h"

namespace testing_support {

ComScope::ComScope() = default;
ComScope::~ComScope() = default;

}  // namespace testing_support
