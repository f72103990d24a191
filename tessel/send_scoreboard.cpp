#include "tessel/send_scoreboard.h"

#include <algorithm>

namespace tessel {
namespace {

// Sequence numbers wrap: a is before b.
bool Before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

}  // namespace

void SendScoreboard::PopFront() {
  if (m_entries.empty()) return;
  const Entry entry = m_entries.take_front();
  // Released pieces were delivered; an entry still counted would mean a release before
  // the acknowledgement, which the owner never does.
  if (entry.flags & kOut) --m_pipe;
  if (entry.flags & kHeld) --m_held;
  ++m_first;
  if (Before(m_scan, m_first)) m_scan = m_first;
  if (Before(m_forward, m_first)) m_forward = m_first;
}

void SendScoreboard::Begin(std::uint32_t from, std::uint32_t end, Clock::time_point now) {
  m_pipe = 0;
  m_held = 0;
  for (std::size_t k = 0; k < m_entries.size(); ++k) {
    Entry& entry = m_entries[k];
    const std::uint32_t sequence = m_first + static_cast<std::uint32_t>(k);
    const bool out = !Before(sequence, from) && Before(sequence, end);
    // Sent in the original mode: their send times may be those of an earlier send, so
    // none of them times a round trip.
    entry.flags = out ? static_cast<std::uint8_t>(kOut | kResent) : 0;
    if (out) {
      if (entry.sentAt == Clock::time_point{}) entry.sentAt = now;
      ++m_pipe;
    }
  }
  m_scan = from;
  m_forward = from;
}

void SendScoreboard::OnSent(std::uint32_t sequence, Clock::time_point now, bool resend) {
  Entry* entry = At(sequence);
  if (!entry) return;
  if (!(entry->flags & kOut)) {
    entry->flags |= kOut;
    ++m_pipe;
  }
  entry->flags &= static_cast<std::uint8_t>(~kLost);
  entry->sentAt = now;
  if (resend) {
    entry->flags |= kResent;
    m_resends.push_back({sequence, now});
  }
}

void SendScoreboard::MarkResent(std::uint32_t sequence) {
  if (Entry* entry = At(sequence)) entry->flags |= kResent;
}

void SendScoreboard::Deliver(std::uint32_t /*sequence*/, Entry& entry, Clock::time_point now, AckResult& result) {
  if (entry.flags & kOut) --m_pipe;
  const bool resent = entry.flags & kResent;
  const Clock::duration since = now - entry.sentAt;
  // An acknowledgement sooner than the least round trip after a resend answers an
  // earlier send of the piece: it says nothing of when the resend left.
  if (!resent || since >= m_minRtt) {
    if (m_rackSentAt < entry.sentAt) {
      m_rackSentAt = entry.sentAt;
      m_rackRtt = since;
    }
  }
  if (!resent) {
    if (!result.roundTrip || since < *result.roundTrip) result.roundTrip = since;
    m_minRtt = std::min(m_minRtt, since);
  }
  entry.flags = static_cast<std::uint8_t>(entry.flags & ~(kOut | kLost));
  ++result.delivered;
}

SendScoreboard::AckResult SendScoreboard::OnAck(std::uint32_t lastAck, std::uint32_t value,
                                                const std::uint32_t* blockStart, const std::uint32_t* blockEnd,
                                                Clock::time_point now) {
  AckResult result;
  for (std::uint32_t sequence = lastAck; sequence != value; ++sequence) {
    Entry* entry = At(sequence);
    if (!entry) continue;
    if (entry->flags & kHeld) {
      --m_held;
    } else {
      Deliver(sequence, *entry, now, result);
    }
    entry->flags = 0;
  }
  if (blockStart && blockEnd) {
    for (std::uint32_t sequence = Before(*blockStart, value) ? value : *blockStart; Before(sequence, *blockEnd);
         ++sequence) {
      Entry* entry = At(sequence);
      if (!entry) break;
      if (entry->flags & kHeld) continue;
      Deliver(sequence, *entry, now, result);
      entry->flags |= kHeld;
      ++m_held;
    }
    if (Before(m_forward, *blockEnd)) m_forward = *blockEnd;
  }
  if (Before(m_forward, value)) m_forward = value;
  return result;
}

bool SendScoreboard::Lost(Clock::time_point sentAt, Clock::time_point now, Clock::duration reorderWindow) {
  if (!(sentAt < m_rackSentAt)) return false;
  const Clock::time_point due = sentAt + m_rackRtt + reorderWindow;
  if (now >= due) return true;
  if (!m_reorderDeadline || due < *m_reorderDeadline) m_reorderDeadline = due;
  return false;
}

void SendScoreboard::MarkLost(std::uint32_t sequence, Entry& entry) {
  if (entry.flags & kOut) --m_pipe;
  entry.flags = static_cast<std::uint8_t>((entry.flags & ~kOut) | kLost);
  m_lost.push_back(sequence);
}

bool SendScoreboard::DetectLosses(std::uint32_t lastAck, std::uint32_t sentEnd, Clock::time_point now,
                                  Clock::duration reorderWindow) {
  m_reorderDeadline.reset();
  // Nothing beyond the acknowledgement value arrived and nothing was resent: every
  // piece sent before one that arrived has arrived too.
  if (m_held == 0 && m_resends.empty()) return false;
  bool found = false;
  if (Before(m_scan, lastAck)) m_scan = lastAck;
  // First sends, in the order they went out: once one is neither lost by now nor
  // delivered, none after it is.
  for (; Before(m_scan, sentEnd); ++m_scan) {
    Entry* entry = At(m_scan);
    if (!entry) break;
    if (!(entry->flags & kOut) || (entry->flags & kResent)) continue;  // delivered, lost, or the resends' own
    if (Before(m_scan + kDupThresh, m_forward) || Lost(entry->sentAt, now, reorderWindow)) {
      MarkLost(m_scan, *entry);
      found = true;
      continue;
    }
    break;
  }
  // Resends, likewise in the order they went out.
  while (!m_resends.empty()) {
    const Resend resend = m_resends.front();
    Entry* entry = At(resend.sequence);
    if (!entry || Before(resend.sequence, lastAck) || !(entry->flags & kOut) || entry->sentAt != resend.at) {
      m_resends.pop_front();  // delivered, found lost, or sent again since
      continue;
    }
    if (!Lost(resend.at, now, reorderWindow)) break;
    m_resends.pop_front();
    MarkLost(resend.sequence, *entry);
    found = true;
  }
  return found;
}

void SendScoreboard::MarkAllLost(std::uint32_t lastAck, std::uint32_t sentEnd) {
  for (std::uint32_t sequence = lastAck; Before(sequence, sentEnd); ++sequence) {
    Entry* entry = At(sequence);
    if (!entry) break;
    if (entry->flags & kOut) MarkLost(sequence, *entry);
  }
  while (!m_resends.empty()) m_resends.pop_front();
  m_scan = sentEnd;
  m_reorderDeadline.reset();
}

bool SendScoreboard::HasLost(std::uint32_t lastAck) {
  while (!m_lost.empty()) {
    const std::uint32_t sequence = m_lost.front();
    const Entry* entry = At(sequence);
    if (entry && !Before(sequence, lastAck) && (entry->flags & kLost)) return true;
    m_lost.pop_front();
  }
  return false;
}

std::optional<std::uint32_t> SendScoreboard::NextLost(std::uint32_t lastAck) {
  if (!HasLost(lastAck)) return std::nullopt;
  return m_lost.take_front();
}

std::optional<std::uint32_t> SendScoreboard::LastOut(std::uint32_t lastAck, std::uint32_t sentEnd) const {
  for (std::uint32_t sequence = sentEnd; Before(lastAck, sequence);) {
    --sequence;
    const Entry* entry = At(sequence);
    if (entry && !(entry->flags & kHeld)) return sequence;
  }
  return std::nullopt;
}

}  // namespace tessel
