#include "update/engine/transfer_rate.h"

namespace {

constexpr std::int64_t kShortestSpanMs = 200;

}  // namespace

void CTransferRate::Add(std::uint64_t bytes, std::int64_t atMs) {
  if (!m_samples.empty() && (atMs < m_samples.back().atMs || bytes < m_samples.back().bytes)) m_samples.clear();
  m_samples.push_back({atMs, bytes});
  // One sample older than the window stays, so that the window is always spanned.
  while (m_samples.size() > 2 && m_samples[1].atMs <= atMs - kWindowMs) m_samples.pop_front();
}

std::uint64_t CTransferRate::BytesPerSecond() const {
  if (m_samples.size() < 2) return 0;
  const Sample& first = m_samples.front();
  const Sample& last = m_samples.back();
  const std::int64_t span = last.atMs - first.atMs;
  if (span < kShortestSpanMs) return 0;
  return (last.bytes - first.bytes) * 1000 / static_cast<std::uint64_t>(span);
}

std::optional<std::int64_t> CTransferRate::SecondsFor(std::uint64_t remaining) const {
  const std::uint64_t speed = BytesPerSecond();
  if (speed == 0) return std::nullopt;
  return static_cast<std::int64_t>((remaining + speed - 1) / speed);
}
