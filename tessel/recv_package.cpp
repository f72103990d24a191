/*
 * Turns transport messages into delivered packages and sender updates, with a second thread that
 * acknowledges on a timer. Run reads into one buffer and hands it to ProcessMessage, which checks
 * the length, settles once whether the peer has the fast flag, then routes data to the assembler
 * and acknowledgement values to the sender. Both threads send on the same context and read the
 * next expected number, but each fills its own acknowledgement buffer.
 */
#include "tessel/recv_package.h"

#include <chrono>

#include "tessel/piece_header.h"
#include "tessel/proto_log.h"
#include "tessel/send_package.h"

namespace tessel {

CPieceMonitor::CPieceMonitor(CRecvPackage& owner, ITransport* transport, int context)
    : m_owner(owner), m_transport(transport), m_context(context) {}

CPieceMonitor::~CPieceMonitor() { Stop(); }

void CPieceMonitor::SignalStop() {
  m_stop = true;
  m_wake.Set();
}

int CPieceMonitor::Run() {
  while (!m_stop.load()) {
    m_wake.WaitFor(std::chrono::milliseconds(50));
    // A stop also ends the wait, so the flag is tested again before anything is sent.
    if (m_stop.load()) break;
    WriteAck(m_ack, m_owner.NextExpected(), m_owner.AckFlags());
    m_transport->Send(m_context, m_ack, sizeof m_ack);
  }
  return 0;
}

CRecvPackage::CRecvPackage(RecvCallback callback, CSendPackage& sender, ITransport* transport, int context,
                           std::uint32_t holdLimit, bool offerFast)
    : m_buffer(kReceiveBufferSize),
      m_assembler(
          [callback](const std::uint8_t* data, int length) {
            if (callback) callback(data, length, 0);
          },
          holdLimit),
      m_sender(sender),
      m_transport(transport),
      m_context(context),
      m_offerFast(offerFast),
      m_monitor(*this, transport, context) {}

// Stopped here because the members the threads use are destroyed before the base class destructor
// runs.
CRecvPackage::~CRecvPackage() {
  Stop();
  m_monitor.Stop();
}

void CRecvPackage::OnBeforeStart() {
  std::lock_guard lock(m_monitorLock);
  m_stop = false;
}

void CRecvPackage::SignalStop() {
  {
    std::lock_guard lock(m_monitorLock);
    m_stop = true;
  }
  m_monitor.Stop();
  m_transport->Close(m_context);
}

// If this takes the lock first, SignalStop stops the started monitor afterwards; if SignalStop is
// first, the flag prevents the start.
void CRecvPackage::StartMonitor() {
  std::lock_guard lock(m_monitorLock);
  if (!m_stop.load()) m_monitor.Start();
}

int CRecvPackage::Run() {
  TESSEL_LOG("RecvPackage", "[PROTO]start p2p package recving routine...");
  // A restarted run starts the monitor again at its first data piece, while what was learned about
  // the peer is kept.
  m_monitorStarted = false;
  while (!m_stop.load()) {
    const bool owed = m_ackPolicy.Owed();
    const int n =
        m_transport->Recv(m_context, m_buffer.data(), kReceiveBufferSize, owed ? kOwedAckTimeoutMs : kReceiveTimeoutMs);
    if (m_stop.load()) break;
    // Nothing came within the short wait, so the owed acknowledgement goes alone; ProcessMessage
    // then ignores the non-positive size.
    if (owed && n <= 0) SendPromptAck();
    ProcessMessage(m_buffer.data(), n);
  }
  return 0;
}

void CRecvPackage::SendPromptAck(const PieceHeader* beyondGap) {
  const std::uint32_t expected = m_assembler.NextExpected();
  std::uint32_t start;
  std::uint32_t end;
  // With 5 expected and 7 and 8 held, piece 8 yields value 5 and block [7, 9). The bounds are read
  // only when HeldRun succeeds.
  if (beyondGap && beyondGap->sequenceN > expected && m_assembler.HeldRun(beyondGap->sequenceN, &start, &end)) {
    WriteAckWithBlock(m_promptAck, expected, start, end);
    m_transport->Send(m_context, m_promptAck, static_cast<int>(kAckWithBlockSize));
  } else {
    WriteAck(m_promptAck, expected, kFastFlag);
    m_transport->Send(m_context, m_promptAck, static_cast<int>(kAckSize));
  }
  m_ackPolicy.OnAckSent();
}

void CRecvPackage::ProcessMessage(const std::uint8_t* message, int size) {
  if (size <= static_cast<int>(kHeaderSize)) return;  // time-outs, errors and runts
  if (size > kReceiveBufferSize) size = kReceiveBufferSize;
  const PieceHeader h = PieceHeader::Read(message);
  TESSEL_LOG("RecvPackage",
             "[PROTO]process recv pieces. ver:%d, cmd:%d, piece_n:%d, piece_t:%d, package_n:%d, sequence_n:%d, "
             "datalen:%d",
             h.ver, h.cmd, h.pieceN, h.pieceT, static_cast<int>(h.packageN), static_cast<int>(h.sequenceN),
             static_cast<int>(h.dataLen));
  // A full piece is 876 bytes with datalen 860. The later reads of acknowledgement fields rely on
  // this match.
  if (static_cast<std::uint64_t>(h.dataLen) + kHeaderSize != static_cast<std::uint64_t>(size)) return;
  if (!m_peerKnown && m_offerFast && (h.cmd == kCmdData || (h.cmd == kCmdAck && h.dataLen >= 4))) {
    m_peerKnown = true;
    if (!(h.flags & kFastFlag)) {
      // Before the acknowledgement worker may start, so that its first one is plain too.
      m_sender.OnPeerWithoutFlag();
      m_peerUnflagged = true;
      TESSEL_LOG("RecvPackage", "[PROTO]the peer does not run the fast mode.");
    }
  }
  const bool flagged = m_offerFast && !m_peerUnflagged.load(std::memory_order_relaxed) && (h.flags & kFastFlag);
  if (h.cmd == kCmdData) {
    if (!m_monitorStarted) {
      m_monitorStarted = true;
      StartMonitor();
    }
    // Taken before Accept, which may advance it, so the policy can compare both values.
    const std::uint32_t expectedBefore = m_assembler.NextExpected();
    m_assembler.Accept(message, static_cast<std::uint32_t>(size));
    // A peer without the flag gets the original acknowledgements only (every 50 ms).
    if (flagged) m_peerFast = true;
    if (m_peerFast &&
        m_ackPolicy.OnPiece(h.sequenceN, expectedBefore, m_assembler.NextExpected(), h.pieceN + 1 == h.pieceT) ==
            AckPolicy::Decision::Now)
      SendPromptAck(&h);
  } else if (h.cmd == kCmdAck && h.dataLen >= 4) {
    AckBlock block{};
    // Datalen 12 guarantees 28 bytes, covering the two block words at 20 and 24.
    const bool hasBlock = flagged && h.dataLen >= 12;
    if (hasBlock) block = {PieceHeader::Load32(message + kAckSize), PieceHeader::Load32(message + kAckSize + 4)};
    m_sender.OnAck(PieceHeader::Load32(message + kHeaderSize), flagged, hasBlock ? &block : nullptr);
  }
}

}  // namespace tessel
