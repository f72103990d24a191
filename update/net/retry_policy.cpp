#include "update/net/retry_policy.h"

#include <algorithm>

std::chrono::milliseconds CRetryPolicy::DelayBefore(int retry, double random) const {
  std::chrono::milliseconds delay = firstDelay;
  for (int i = 1; i < retry && delay < longestDelay; ++i) delay *= 2;
  delay = std::min(delay, longestDelay);
  const double fraction = 0.5 + 0.5 * std::clamp(random, 0.0, 1.0);
  return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(delay.count()) * fraction));
}

bool AttemptFailure::IsTransient() const {
  if (overBound) return false;
  if (status != 0) return status >= 500 && status <= 599;
  switch (failure) {
    case platform::HttpFailure::Connect:
    case platform::HttpFailure::ConnectTimedOut:
    case platform::HttpFailure::Broken: return true;
    default: return false;
  }
}

std::string AttemptFailure::Describe() const {
  if (status != 0) return "HTTP status " + std::to_string(status);
  return platform::DescribeHttpFailure(failure);
}
