/*
 * Calls CoUninitialize only after a successful CoInitializeEx, S_FALSE included, keeping the
 * thread's count balanced.
 */
#include "testing/com_scope.h"

#include "platform/com.h"

namespace testing_support {

ComScope::ComScope() : m_initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}

ComScope::~ComScope() {
  if (m_initialised) CoUninitialize();
}

}  // namespace testing_support
