// When a failed request is tried again, and after how long: transient failures only
// (no connection, a broken or cut transfer, a 5xx answer), a few times, with
// exponential backoff and jitter. A 4xx answer and a bound of transfer_limits.h (too
// slow, too many redirects, too long) end the request at once: asking again would get
// the same.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/http_client.h"

struct CRetryPolicy {
  int maxRetries = 3;
  std::chrono::milliseconds firstDelay{500};
  std::chrono::milliseconds longestDelay{8000};

  // The wait before retry number retry (1 for the first): firstDelay doubled per retry,
  // at most longestDelay, then a random point in its upper half (random in [0, 1)).
  std::chrono::milliseconds DelayBefore(int retry, double random) const;
};

// What a failed attempt was, for the decision and the log line.
struct AttemptFailure {
  int status = 0;  // the answer's status when one came
  platform::HttpFailure failure = platform::HttpFailure::None;
  bool overBound = false;  // a size bound of the updater's own

  bool IsTransient() const;
  std::string Describe() const;
};
