// Test-only: COM initialised on the calling thread (multithreaded apartment) for the
// scope's life, as a client of the filter graph needs it.
#pragma once

namespace testing_support {

class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool m_initialised = false;
};

}  // namespace testing_support
