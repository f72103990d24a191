// CSendPackage: the steady protocol's sending worker. Client threads queue packages
// (AddPackage, at most 16 waiting); the sending thread cuts them into pieces no faster
// than acknowledgements allow, sends new pieces inside the window, and on repeated
// acknowledgements resends the piece the peer is missing.
//
// Threads: AddPackage on any client thread; OnAck on the receiving thread; everything
// else on the sending thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/event.h"
#include "tessel/block_pool.h"
#include "tessel/ring_queue.h"
#include "tessel/send_list_manager.h"
#include "tessel/tessel.h"
#include "tessel/worker_thread.h"

namespace tessel {

// What a sender holds at most, whatever its peer acknowledges: kBacklogLimit pieces and
// the pieces of one more package (about 4.6 MB of 1 KB blocks, the pool's slabs
// rounding up by at most 256 KB), sixteen queued packages with the one being split
// (about 0.4 MB), and the lists beside them.
inline constexpr std::size_t kSenderHoldBound = 6u << 20;

// The queued copies of the client's packages.
class PackageQueue {
 public:
  static constexpr int kLimit = 16;
  PackageQueue() { m_packages.reserve(kLimit); }
  ~PackageQueue();
  struct Package {
    std::uint8_t* data;
    std::uint32_t length;
  };
  // Under the lock of the caller.
  bool Full() const { return m_count >= kLimit; }
  bool Empty() const { return m_count == 0; }
  bool Push(const void* data, std::uint32_t length);
  bool Pop(Package& package);
  void Release(const Package& package) { m_pool.FreeBuffer(package.data); }
  std::size_t HeldBytes() const { return m_pool.HeldBytes() + m_packages.capacity() * sizeof(Package); }

 private:
  RingQueue<Package> m_packages;
  int m_count = 0;
  // Client threads copy in, the sending thread gives back. Granules of 1024 bytes, so
  // that the largest package (10,368 bytes) is pooled too instead of costing a heap
  // call per package.
  BlockPool m_pool{10, true};
};

class CSendPackage : public WorkerThread {
 public:
  // offerFast: the pieces carry the fast-mode flag, and acknowledgements that carry it
  // switch the connection to the fast mode.
  CSendPackage(ITransport* transport, int context, bool offerFast = true);
  ~CSendPackage() override;

  // 0 queued; -9 the sender has failed; -1 queue full or no data.
  int AddPackage(const void* data, int length);
  // An acknowledgement from the peer (receiving thread); flagged when the peer's
  // acknowledgement carried the fast-mode flag.
  void OnAck(std::uint32_t value, bool flagged = false, const AckBlock* block = nullptr);
  // The peer's first message came without the fast-mode flag (receiving thread): from
  // now on nothing this side sends carries it, pieces made before included, so that the
  // peer gets exactly the original form.
  void OnPeerWithoutFlag();

  // What the sender holds (piece and package buffers, its lists): never more than
  // kSenderHoldBound, whatever the peer acknowledges.
  std::size_t HeldBytes();

  // For tests: a consistent copy of the congestion state.
  SendListManager::CongestionSnapshot Snapshot();

 protected:
  int Run() override;
  void OnBeforeStart() override { m_stop = false; }
  void SignalStop() override;

 private:
  // How long the sending thread may wait: 500 ms, or until the fast mode's next timer
  // or paced piece.
  std::chrono::milliseconds WaitTime();
  void ResendUnacknowledgedStart();
  void SplitQueuedPackages();
  // The original mode's acknowledgement step.
  void HandleAck();
  void SendPieces();
  bool SendOne(std::uint8_t* piece, const char* failureLine, const char* successFormat);
  bool Resend(std::uint8_t* piece);

  std::atomic<bool> m_stop{false};
  platform::Event m_packageEvent{platform::Event::Kind::AutoReset};  // event 0: package added or stop
  platform::Event m_ackEvent{platform::Event::Kind::AutoReset};      // event 1: acknowledgement
  // The queue lock: guards the package queue (client threads and the sending thread)
  // and the congestion fields of m_list that OnAck changes on the receiving thread.
  std::mutex m_queueLock;
  PackageQueue m_queue;
  SendListManager m_list;
  std::atomic<bool> m_failed{false};  // set by the sending thread, read by client threads
  // Set by the receiving thread once the peer has shown that it lacks the flag; read by
  // the sending thread, which then clears the flag in each piece as it goes out.
  std::atomic<bool> m_unflagged{false};
  ITransport* const m_transport;
  const int m_context;
};

}  // namespace tessel
