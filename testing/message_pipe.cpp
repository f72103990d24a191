#include "testing/message_pipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace testing_support {

MessagePipe::MessagePipe(PipeConditions conditions) : m_conditions(conditions) {
  for (int i = 0; i < 2; ++i) {
    m_ends[i].pipe = this;
    m_ends[i].index = i;
    // Seed 1 gives the ends 2 and 3, seed 2 gives 4 and 5, so the two directions draw different
    // sequences.
    m_ends[i].random.seed(conditions.seed * 2 + static_cast<std::uint32_t>(i));
  }
}

// Messages never received still own blocks of the pool, which is destroyed only after this body
// has run.
MessagePipe::Endpoint::~Endpoint() {
  while (!inbox.empty()) pool.FreeBuffer(inbox.take_front().bytes);
}

void MessagePipe::ReserveMessages(std::size_t count) {
  for (Endpoint& e : m_ends) {
    std::lock_guard lock(e.mutex);
    e.inbox.reserve(count);
    std::vector<std::uint8_t*> blocks;
    blocks.reserve(count);
    // All blocks are taken before any is given back; freeing each at once could hand out the same
    // block every time.
    for (std::size_t i = 0; i < count; ++i) blocks.push_back(e.pool.AllocBuffer(1024));
    for (std::uint8_t* block : blocks) e.pool.FreeBuffer(block);
  }
}

std::optional<SharedLine::Clock::time_point> SharedLine::Admit(Clock::time_point now, int length) {
  std::lock_guard lock(m_mutex);
  const Clock::time_point start = std::max(now, m_freeAt);
  const double waiting = std::chrono::duration<double>(start - now).count() * static_cast<double>(m_bitsPerSecond) / 8;
  if (waiting + length > m_queueBytes) {
    ++m_drops;
    return std::nullopt;
  }
  m_freeAt = start + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(length * 8.0 / static_cast<double>(m_bitsPerSecond)));
  return m_freeAt;
}

std::uint64_t SharedLine::Drops() const {
  std::lock_guard lock(m_mutex);
  return m_drops;
}

void MessagePipe::UseLine(int end, std::shared_ptr<SharedLine> line) {
  std::lock_guard lock(m_ends[end].mutex);
  m_ends[end].sharedLine = std::move(line);
}

void MessagePipe::SetConditions(const PipeConditions& conditions) {
  // Send reads the conditions under its own end's mutex, so both are needed to keep either end
  // from seeing a half-written set. A new seed has no effect here, because the generators are
  // seeded only in the constructor.
  std::scoped_lock lock(m_ends[0].mutex, m_ends[1].mutex);
  m_conditions = conditions;
}

void MessagePipe::ForceSendResult(int end, std::optional<int> result) {
  std::lock_guard lock(m_ends[end].mutex);
  m_ends[end].forcedSendResult = result;
}

void MessagePipe::Capture(int end, bool on) {
  std::lock_guard lock(m_ends[end].mutex);
  m_ends[end].capture = on;
}

std::vector<std::vector<std::uint8_t>> MessagePipe::TakeCaptured(int end) {
  std::lock_guard lock(m_ends[end].mutex);
  return std::exchange(m_ends[end].captured, {});
}

// Counts from the last TakeCaptured, which empties the list.
bool MessagePipe::WaitCaptured(int end, std::size_t count, std::chrono::milliseconds timeout) {
  Endpoint& e = m_ends[end];
  std::unique_lock lock(e.mutex);
  return e.capturedChanged.wait_for(lock, timeout, [&] { return e.captured.size() >= count; });
}

std::uint64_t MessagePipe::SentCount(int end) const {
  auto& e = const_cast<Endpoint&>(m_ends[end]);
  std::lock_guard lock(e.mutex);
  return e.sent;
}

int MessagePipe::CloseCount(int end) const {
  auto& e = const_cast<Endpoint&>(m_ends[end]);
  std::lock_guard lock(e.mutex);
  return e.closeCount;
}

bool MessagePipe::WaitClosed(int end, std::chrono::milliseconds timeout) {
  Endpoint& e = m_ends[end];
  std::unique_lock lock(e.mutex);
  return e.arrived.wait_for(lock, timeout, [&] { return e.closed; });
}

// The inbox and closeCount are kept, so messages that arrived while the end was closed can still
// be received.
void MessagePipe::Reopen(int end) {
  std::lock_guard lock(m_ends[end].mutex);
  m_ends[end].closed = false;
}

// Includes messages whose arrival time has not come yet.
std::size_t MessagePipe::Pending(int end) const {
  auto& e = const_cast<Endpoint&>(m_ends[end]);
  std::lock_guard lock(e.mutex);
  return e.inbox.size();
}

std::uint64_t MessagePipe::QueueDrops(int end) const {
  auto& e = const_cast<Endpoint&>(m_ends[end]);
  std::lock_guard lock(e.mutex);
  return e.queueDrops;
}

// Bypasses Send, so no loss, delay, capture or count applies, and the message is due at once.
void MessagePipe::Inject(int end, const void* data, int length) {
  Deliver(m_ends[end], static_cast<const std::uint8_t*>(data), length, Clock::now());
}

void MessagePipe::Deliver(Endpoint& to, const std::uint8_t* data, int length, Clock::time_point at) {
  // Caller does not hold to.mutex.
  std::lock_guard lock(to.mutex);
  // A block of at least one byte, so that an empty message is a message too.
  Message message{at, to.pool.AllocBuffer(static_cast<std::uint32_t>(std::max(length, 1))), length};
  if (!message.bytes) return;
  if (length > 0) std::memcpy(message.bytes, data, static_cast<std::size_t>(length));
  // Searches from the back, as most arrivals belong there. With 10 and 30 queued, 20 goes between
  // them; equal times keep their order of sending.
  std::size_t position = to.inbox.size();
  while (position > 0 && to.inbox[position - 1].deliverAt > at) --position;
  to.inbox.insert(position, message);
  // A receiver waits for the front message's time: only a new front changes that, so
  // a message behind it wakes no one (5 pieces of a package would otherwise wake the
  // receiving thread 5 times a delay ahead of their arrival).
  if (position == 0) to.arrived.notify_one();
}

int MessagePipe::Endpoint::Send(int /*context*/, const void* buffer, int length) {
  Endpoint& peer = pipe->m_ends[1 - index];
  Clock::time_point at;
  int copies = 1;
  {
    std::lock_guard lock(mutex);
    if (forcedSendResult) return *forcedSendResult;
    ++sent;
    if (capture) {
      const auto* bytes = static_cast<const std::uint8_t*>(buffer);
      captured.emplace_back(bytes, bytes + length);
      capturedChanged.notify_all();
    }
    const PipeConditions& c = pipe->m_conditions;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (chance(random) < c.loss) return length;
    if (chance(random) < c.duplication) copies = 2;
    const Clock::time_point now = Clock::now();
    at = now + c.delay;
    if (sharedLine) {
      const auto leaves = sharedLine->Admit(now, length);
      if (!leaves) {
        ++queueDrops;
        return length;
      }
      at = *leaves + c.delay;
    } else if (c.bitsPerSecond > 0) {
      const Clock::time_point start = std::max(now, lineFreeAt);
      const double waiting = std::chrono::duration<double>(start - now).count() * static_cast<double>(c.bitsPerSecond) / 8;
      if (waiting + length > c.queueBytes) {
        ++queueDrops;
        return length;
      }
      lineFreeAt = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(length * 8.0 / static_cast<double>(c.bitsPerSecond)));
      at = lineFreeAt + c.delay;
    }
    if (chance(random) < c.reorder) at += c.reorderDelay;
  }
  for (int i = 0; i < copies; ++i) pipe->Deliver(peer, static_cast<const std::uint8_t*>(buffer), length, at);
  return length;
}

int MessagePipe::Endpoint::Recv(int /*context*/, void* buffer, int capacity, int timeoutMs) {
  const int cap = pipe->m_recvTimeoutCap.load();
  if (cap > 0) timeoutMs = std::min(timeoutMs, cap);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(mutex);
  for (;;) {
    // Checked before the inbox, so a closed end hands out nothing more. The result 0 also stands
    // for a time-out and for an empty message.
    if (closed) return 0;
    const auto now = Clock::now();
    if (!inbox.empty() && inbox.front().deliverAt <= now) break;
    const auto wakeAt = inbox.empty() ? deadline : std::min(deadline, inbox.front().deliverAt);
    if (now >= deadline) return 0;
    arrived.wait_until(lock, wakeAt);
  }
  const Message message = inbox.take_front();
  // A message longer than the buffer is cut, and its rest is lost with the block.
  const int n = std::min(capacity, message.length);
  if (n > 0) std::memcpy(buffer, message.bytes, static_cast<std::size_t>(n));
  pool.FreeBuffer(message.bytes);
  return n;
}

int MessagePipe::Endpoint::Close(int /*context*/) {
  std::lock_guard lock(mutex);
  closed = true;
  ++closeCount;
  // Wakes blocked receivers as well as WaitClosed, which waits on the same condition.
  arrived.notify_all();
  return 0;
}

}  // namespace testing_support
