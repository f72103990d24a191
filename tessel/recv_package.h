// CRecvPackage: the steady protocol's receiving worker. It reads one message at a time
// from the transport, hands acknowledgements to the sibling sender and data pieces to
// the assembler, which delivers complete packages in order to the client's callback.
// CPieceMonitor sends the acknowledgement (the next expected sequence number) every
// 50 ms once the first data piece has arrived. When the peer's pieces carry the
// fast-mode flag (and this side offers the fast mode), the receiving thread also
// acknowledges promptly, as AckPolicy decides.
//
// Threads: Run and everything it calls on the receiving thread; the monitor on its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/event.h"
#include "tessel/ack_policy.h"
#include "tessel/piece_assembler.h"
#include "tessel/tessel.h"
#include "tessel/worker_thread.h"

namespace tessel {

class CSendPackage;
class CRecvPackage;

class CPieceMonitor : public WorkerThread {
 public:
  CPieceMonitor(CRecvPackage& owner, ITransport* transport, int context);
  ~CPieceMonitor() override;

 protected:
  int Run() override;
  void OnBeforeStart() override { m_stop = false; }
  void SignalStop() override;

 private:
  std::atomic<bool> m_stop{false};
  platform::Event m_wake{platform::Event::Kind::AutoReset};  // cuts the 50 ms wait short on stop
  std::uint8_t m_ack[20] = {};
  CRecvPackage& m_owner;
  ITransport* const m_transport;
  const int m_context;
};

class CRecvPackage : public WorkerThread {
 public:
  CRecvPackage(RecvCallback callback, CSendPackage& sender, ITransport* transport, int context,
               std::uint32_t holdLimit = kHoldLimit, bool offerFast = true);
  ~CRecvPackage() override;

  // One message from the transport, as the receiving loop handles it.
  void ProcessMessage(const std::uint8_t* message, int size);
  std::uint32_t NextExpected() const { return m_assembler.NextExpected(); }
  const PieceAssembler& Assembler() const { return m_assembler; }
  bool AcknowledgingRunning() const { return m_monitor.Running(); }
  // The flags this side's acknowledgements carry: none once the peer has shown that it
  // lacks the flag.
  std::uint8_t AckFlags() const { return m_offerFast && !m_peerUnflagged.load() ? kFastFlag : 0; }
  // Whether the peer's first piece or acknowledgement came without the flag.
  bool PeerUnflagged() const { return m_peerUnflagged.load(); }
  // What the receiver holds (held pieces, records, its buffers): at most
  // kReceiverHoldBound with the default hold limit. On the receiving thread, or once
  // it has stopped.
  std::size_t HeldBytes() const { return m_assembler.HeldBytes() + m_buffer.size(); }

 protected:
  int Run() override;
  void OnBeforeStart() override;
  void SignalStop() override;

 private:
  static constexpr int kReceiveTimeoutMs = 500;
  static constexpr int kReceiveBufferSize = 5152;
  // The receive time-out while a prompt acknowledgement is owed: the next piece usually
  // comes sooner and is acknowledged with it.
  static constexpr int kOwedAckTimeoutMs = 1;

  // Starts the acknowledgement worker unless a stop has begun.
  void StartMonitor();
  // An acknowledgement now; for a piece held beyond a gap, with the run around it.
  void SendPromptAck(const PieceHeader* beyondGap = nullptr);

  std::vector<std::uint8_t> m_buffer;
  // Set by the stopping thread, read by the receiving loop. Written under m_monitorLock
  // too, so that the receiving thread never starts the acknowledgement worker after
  // the stopping thread has stopped it.
  std::atomic<bool> m_stop{false};
  std::mutex m_monitorLock;
  PieceAssembler m_assembler;
  CSendPackage& m_sender;
  ITransport* const m_transport;
  const int m_context;
  bool m_monitorStarted = false;  // receiving thread only; cleared as each run begins
  const bool m_offerFast;
  // Receiving thread only: whether the peer's data pieces carry the fast-mode flag, and
  // when to acknowledge them. The peer's first well-formed message decides: a peer
  // without the flag never gets it again, in acknowledgements or pieces.
  bool m_peerKnown = false;
  bool m_peerFast = false;
  // Written by the receiving thread, read by the acknowledgement worker.
  std::atomic<bool> m_peerUnflagged{false};
  AckPolicy m_ackPolicy;
  std::uint8_t m_promptAck[kAckWithBlockSize] = {};
  CPieceMonitor m_monitor;
};

}  // namespace tessel
