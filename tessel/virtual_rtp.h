// CVirtualRtp: packets on two streams (stream kinds 0 and 1) cut into blocks of 600
// bytes with a 20-byte header and sent at once, without acknowledgements. The receiver
// rebuilds packets in up to ten slots per stream and delivers a packet only if no newer
// packet of its stream was delivered before it.
//
//   block header: 0 stream kind (16 bits), 2 zero, 4 packet id, 8 total length,
//                 12 block number from 1, 16 block data length, 20 data
//
// Threads: Send on any client thread (the packet counters are atomic); the tables, the
// last delivered ids and the pool belong to the receiving thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/event.h"
#include "tessel/block_pool.h"
#include "tessel/protocol_object.h"

namespace tessel {

struct RtpSlot {
  static constexpr int kBlocks = 100;
  std::uint32_t packetId = 0;
  std::uint32_t totalLength = 0;
  std::uint32_t blockCount = 0;
  std::uint32_t remaining = 0;
  // Each absent or a 1024-byte buffer: a 32-bit data length, then up to 1020 bytes.
  std::uint8_t* blocks[kBlocks] = {};
};

class CVirtualRtp final : public ProtocolObject<CVirtualRtp> {
 public:
  static constexpr std::uint32_t kBlockSize = 600;
  static constexpr std::uint32_t kHeaderSize = 20;
  static constexpr std::uint32_t kBufferSize = 1024;
  static constexpr std::uint32_t kMaxBlockData = 1020;
  static constexpr std::uint32_t kMaxPacket = kBlockSize * RtpSlot::kBlocks;  // 60,000 bytes

  CVirtualRtp(RecvCallback callback, ITransport* transport, int context);
  // Stops a running receiving thread; leaves the transport alone when none runs.
  ~CVirtualRtp();

  // 0 (also when already running: no second thread), or -1 without a thread.
  int TESSEL_THISCALL Start() override;
  int TESSEL_THISCALL Send(const void* data, int length, int streamKind) override;  // 1 sent, 0 bad input
  // Closes the transport, then ends the receiving thread: true when one was running.
  bool TESSEL_THISCALL Stop() override;

  // One message from the transport, as the receiving thread handles it.
  void ProcessMessage(const std::uint8_t* message, int size);

 private:
  void ReceiveLoop();
  void Assemble(RtpSlot* assembly, RtpSlot* delivered, std::uint32_t& lastDelivered, const std::uint8_t* message,
                int size);
  void DeliverSlot(RtpSlot& slot, std::uint16_t streamKind, std::uint32_t& lastDelivered);
  static void FreeBlocks(RtpSlot& slot);
  bool StopThread();  // under m_lifecycle

  RtpSlot m_assembly0[10];
  RtpSlot m_delivered0[10];
  RtpSlot m_assembly1[10];
  RtpSlot m_delivered1[10];
  const std::uint32_t m_blockSize = kBlockSize;
  std::atomic<std::uint32_t> m_packetId0{0};  // client threads count packets concurrently
  std::atomic<std::uint32_t> m_packetId1{0};
  std::uint32_t m_lastDelivered0 = 0;
  std::uint32_t m_lastDelivered1 = 0;
  const int m_pauseMs = 0;  // after each sent block; 0 only yields the processor
  std::atomic<bool> m_running{false};  // written by Start/Stop, read by the receiving thread
  // Serialises Start, Stop and the destructor from any client threads; guards m_thread.
  std::mutex m_lifecycle;
  std::thread m_thread;
  platform::Event m_threadEnded{platform::Event::Kind::ManualReset};
  ITransport* const m_transport;
  const int m_context;
  const RecvCallback m_callback;
  BlockPool m_pool{9, false};
};

}  // namespace tessel
