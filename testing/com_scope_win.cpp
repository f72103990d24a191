// Windows backend of the test COM scope: CoInitializeEx in the multithreaded apartment.
#include <objbase.h>

#include "testing/com_scope.h"

namespace testing_support {

ComScope::ComScope() : m_initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}

ComScope::~ComScope() {
  if (m_initialised) CoUninitialize();
}

}  // namespace testing_support
