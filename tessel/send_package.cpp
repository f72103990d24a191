#include "tessel/send_package.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tessel/piece_header.h"
#include "tessel/proto_log.h"

namespace tessel {

PackageQueue::~PackageQueue() {
  while (!m_packages.empty()) m_pool.FreeBuffer(m_packages.take_front().data);
}

bool PackageQueue::Push(const void* data, std::uint32_t length) {
  std::uint8_t* copy = m_pool.AllocBuffer(length);
  if (!copy) return false;
  std::memcpy(copy, data, length);
  m_packages.push_back({copy, length});
  ++m_count;
  return true;
}

bool PackageQueue::Pop(Package& package) {
  if (m_packages.empty()) return false;
  package = m_packages.take_front();
  --m_count;
  return true;
}

CSendPackage::CSendPackage(ITransport* transport, int context, bool offerFast)
    : m_list(offerFast), m_transport(transport), m_context(context) {}

CSendPackage::~CSendPackage() { Stop(); }

int CSendPackage::AddPackage(const void* data, int length) {
  if (m_failed.load()) return -9;
  {
    std::lock_guard lock(m_queueLock);
    if (m_queue.Full()) return -1;
    if (!data || length <= 0) return -1;
    if (!m_queue.Push(data, static_cast<std::uint32_t>(length))) return -1;
  }
  m_packageEvent.Set();
  return 0;
}

void CSendPackage::OnAck(std::uint32_t value, bool flagged, const AckBlock* block) {
  bool wake;
  {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_queueLock);
    if (flagged && !m_list.Fast()) m_list.EnterFastMode(now);
    wake = m_list.OnAck(value, now, block);
  }
  if (wake) m_ackEvent.Set();
}

void CSendPackage::OnPeerWithoutFlag() {
  {
    std::lock_guard lock(m_queueLock);
    m_list.DeclineFast();
  }
  m_unflagged = true;
}

std::size_t CSendPackage::HeldBytes() {
  std::lock_guard lock(m_queueLock);
  return m_list.HeldBytes() + m_queue.HeldBytes();
}

SendListManager::CongestionSnapshot CSendPackage::Snapshot() {
  std::lock_guard lock(m_queueLock);
  return m_list.Snapshot();
}

void CSendPackage::SignalStop() {
  m_stop = true;
  m_packageEvent.Set();
}

int CSendPackage::Run() {
  TESSEL_LOG("SendPackage", "[PROTO]start p2p package sending routine...");
  while (!m_stop.load()) {
    // Wakes at least every 500 ms, so that a stop is never missed.
    const int fired = platform::Event::WaitAny(m_packageEvent, m_ackEvent, WaitTime());
    if (m_stop.load()) break;
    std::uint8_t* probe = nullptr;
    bool fast;
    bool room = false;
    {
      std::lock_guard lock(m_queueLock);
      fast = m_list.Fast();
      if (fast) {
        // The fast mode's step in one holding of the lock: release what the peer has,
        // run the timers, see whether the client's packages may be split.
        m_list.Release();
        probe = m_list.OnTimer(std::chrono::steady_clock::now());
        room = !m_queue.Empty() && !m_list.BacklogFull();
      }
    }
    if (!fast) {
      if (fired < 0) {
        ResendUnacknowledgedStart();
        continue;
      }
      if (fired == 0) SplitQueuedPackages();
      if (fired == 1) HandleAck();
      SendPieces();
      continue;
    }
    if (probe) Resend(probe);
    if (room) SplitQueuedPackages();
    SendPieces();
  }
  return 0;
}

std::chrono::milliseconds CSendPackage::WaitTime() {
  constexpr std::chrono::milliseconds kLongest(500);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(m_queueLock);
  const auto next = m_list.NextDeadline(now);
  if (!next) return kLongest;
  const auto left = *next - now;
  if (left <= left.zero()) return std::chrono::milliseconds(0);
  // Rounded up: waking a little late is harmless, waking early would spin.
  return std::min(kLongest, std::chrono::ceil<std::chrono::milliseconds>(left));
}

// A receiver acknowledges only once a data piece has reached it, and resends are driven
// only by acknowledgements: a lost first piece would leave both sides waiting for ever.
// So while the peer has acknowledged nothing, the oldest piece goes again every wake
// (500 ms); the peer drops the duplicate. Once acknowledgements flow, they drive resends.
void CSendPackage::ResendUnacknowledgedStart() {
  std::uint8_t* piece = nullptr;
  {
    std::lock_guard lock(m_queueLock);
    if (m_list.m_lastAck == 0 && m_list.m_sameAckCnt == 0 && m_list.m_next > 0 && !m_list.m_pieces.empty()) {
      piece = m_list.m_pieces.front();
      m_list.CancelTiming();
    }
  }
  if (!piece) return;
  TESSEL_LOG("SendPackage", "[PROTO]no acknowledgement yet: the first piece again.");
  Resend(piece);
}

bool CSendPackage::Resend(std::uint8_t* piece) {
  return SendOne(piece, "[PROTO]SendThePiece Failed!",
                 "[PROTO]send the piece. ver:%d, cmd:%d,piece_n:%d, piece_t:%d, package_n:%d, sequence_n:%d, "
                 "datalen:%d, data:%.*s");
}

void CSendPackage::SplitQueuedPackages() {
  for (;;) {
    PackageQueue::Package package{};
    {
      std::lock_guard lock(m_queueLock);
      if (m_list.BacklogFull()) return;
      if (!m_queue.Pop(package)) {
        TESSEL_LOG("SendPackage", "[PROTO]SplitPackage. Package list empty.");
        return;
      }
    }
    TESSEL_LOG("SendPackage", "[PROTO]SplitPackage. AddPackage Length:%d", static_cast<int>(package.length));
    {
      // Splitting reads the window to raise the limit.
      std::lock_guard lock(m_queueLock);
      m_list.SplitPackage(package.data, package.length);
      m_queue.Release(package);
    }
  }
}

bool CSendPackage::SendOne(std::uint8_t* piece, const char* failureLine, const char* successFormat) {
  // Pieces made before the peer showed that it lacks the flag still carry it.
  if (m_unflagged.load(std::memory_order_relaxed)) piece[0] &= static_cast<std::uint8_t>(~(kFastFlag << 4));
  const PieceHeader h = PieceHeader::Read(piece);
  const int result = m_transport->Send(m_context, piece, static_cast<int>(h.dataLen + kHeaderSize));
  if (result == -1) {
    TESSEL_LOG("SendPackage", "%s", failureLine);
    m_failed = true;
    return false;
  }
  TESSEL_LOG("SendPackage", successFormat, h.ver, h.cmd, h.pieceN, h.pieceT, static_cast<int>(h.packageN),
             static_cast<int>(h.sequenceN), static_cast<int>(h.dataLen), static_cast<int>(h.dataLen),
             reinterpret_cast<const char*>(piece + kHeaderSize));
  return true;
}

void CSendPackage::HandleAck() {
  std::uint8_t* resend;
  {
    std::lock_guard lock(m_queueLock);
    resend = m_list.GetThePiece2Send();
  }
  if (resend) Resend(resend);
  bool queued;
  {
    std::lock_guard lock(m_queueLock);
    m_list.Release();
    queued = !m_queue.Empty();
  }
  if (queued) SplitQueuedPackages();
}

void CSendPackage::SendPieces() {
  for (;;) {
    constexpr std::size_t kBatch = 16;
    SendListManager::Outgoing batch[kBatch];
    std::size_t taken = 0;
    bool fast;
    {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard lock(m_queueLock);
      fast = m_list.Fast();
      if (fast) {
        taken = m_list.TakeToSend(now, batch, kBatch);
      } else if (std::uint8_t* piece = m_list.NextPiece(now)) {
        batch[taken++] = {piece, false};
      }
    }
    for (std::size_t i = 0; i < taken; ++i) {
      const bool sent = batch[i].resend
                            ? Resend(batch[i].piece)
                            : SendOne(batch[i].piece, "[PROTO]SendPiece Failed!",
                                      "[PROTO]SendPieces. ver:%d,cmd:%d, piece_n:%d, piece_t:%d, package_n:%d, "
                                      "sequence_n:%d, datalen:%d, data:%.*s");
      if (!sent) return;
    }
    // The original mode takes one piece at a time, until none may go.
    if (taken == 0 || (fast && taken < kBatch)) return;
  }
}

}  // namespace tessel
