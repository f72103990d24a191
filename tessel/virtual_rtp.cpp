/*
 * Send cuts a packet into numbered blocks on the caller's thread and hands each to the transport.
 * On the other side ReceiveLoop passes each message to ProcessMessage, which picks the tables of
 * its stream, and Assemble collects the blocks in the slot chosen by packet id. A complete packet
 * moves from the assembly table to the delivered table, and DeliverSlot joins its blocks for the
 * callback. Start and Stop share a mutex, a running flag and an event that the thread sets as its
 * last act. The tables have no lock, so they may be touched elsewhere only while no receiving
 * thread runs.
 */
#include "tessel/virtual_rtp.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/process.h"
#include "tessel/piece_header.h"
#include "tessel/proto_log.h"

namespace tessel {
namespace {

// One line of tracing to the debugger's output, built in a 400-byte buffer.
void Trace(const char* format, ...) {
  // Without a listener nothing is formatted. Longer lines are cut to 399 characters and the
  // closing zero.
  if (!platform::DebugOutputWanted()) return;
  char line[400];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  platform::DebugOutput(line);
}

using Load = PieceHeader;

}  // namespace

CVirtualRtp::CVirtualRtp(RecvCallback callback, ITransport* transport, int context)
    : m_transport(transport), m_context(context), m_callback(callback) {}

CVirtualRtp::~CVirtualRtp() {
  // The lock is held only for this look at the thread: Stop takes the same mutex, which is not
  // recursive, so calling it under the lock would deadlock.
  bool running;
  {
    std::lock_guard lock(m_lifecycle);
    running = m_thread.joinable();
  }
  // The client's transport is closed only to end a receiving thread of ours.
  if (running) Stop();
  // The thread has been joined by now, so nothing else uses the blocks.
  for (RtpSlot* table : {m_assembly0, m_delivered0, m_assembly1, m_delivered1})
    for (int i = 0; i < 10; ++i) FreeBlocks(table[i]);
}

void CVirtualRtp::FreeBlocks(RtpSlot& slot) {
  // Absent blocks are null, which free ignores. Clearing the pointers makes a second call
  // harmless.
  for (std::uint8_t*& block : slot.blocks) {
    std::free(block);
    block = nullptr;
  }
}

int CVirtualRtp::Start() {
  std::lock_guard lock(m_lifecycle);
  if (m_thread.joinable()) {
    if (!m_threadEnded.WaitFor(std::chrono::milliseconds(0))) return 0;  // already receiving
    // A finished thread stays joinable, and assigning a new thread over a joinable one would end
    // the process.
    m_thread.join();
  }
  // Both are set before the thread exists: a loop that found m_running false would end at once,
  // and a later Reset could wipe out the new thread's Set.
  m_running = true;
  m_threadEnded.Reset();
  try {
    m_thread = std::thread([this] {
      ReceiveLoop();
      m_threadEnded.Set();
    });
  } catch (const std::system_error&) {
    m_running = false;
    return -1;
  }
  return 0;
}

bool CVirtualRtp::Stop() {
  // Closing comes first so that a Recv in progress returns early instead of using up its time-out.
  // It happens even when no thread runs.
  m_transport->Close(m_context);
  std::lock_guard lock(m_lifecycle);
  return StopThread();
}

// True only if the thread was still running when asked. One that had already ended is just joined,
// which leaves m_thread free for the next Start.
bool CVirtualRtp::StopThread() {
  if (!m_thread.joinable()) return false;
  if (m_threadEnded.WaitFor(std::chrono::milliseconds(0))) {
    m_thread.join();
    return false;
  }
  m_running = false;
  if (!m_threadEnded.WaitFor(std::chrono::milliseconds(2000))) {
    // Never killed: its loop wakes within 500 ms, so the join ends.
    TESSEL_LOG("tessel", "[PROTO]virtual RTP receiving thread did not stop within 2000 ms; waiting for it.");
  }
  m_thread.join();
  return true;
}

int CVirtualRtp::Send(const void* data, int length, int streamKind) {
  if (!data || length <= 0) return 0;
  const auto total = static_cast<std::uint32_t>(length);
  // Rounds up without adding to total first: 1200 bytes give 1199 / 600 + 1 = 2 blocks, 1201 give
  // 3.
  const std::uint32_t blocks = (total - 1) / m_blockSize + 1;
  const std::uint16_t kind = static_cast<std::uint16_t>(streamKind & 0xFFFF);
  // Ids are raised before use, so each stream starts at 1; a receiver drops id 0. Kinds other than
  // 0 and 1 have no counter and carry 0.
  const std::uint32_t packetId = kind == 0 ? ++m_packetId0 : kind == 1 ? ++m_packetId1 : 0;
  std::uint8_t message[kBufferSize] = {};
  const std::uint32_t begin = platform::TickCountMs();
  Trace("Protocol Send Begin Time: %d, ThreadID: %d\n", begin, platform::CurrentThreadId());
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::uint32_t b = 1; b <= blocks; ++b) {
    // The last block takes the remainder, 1 byte for 1201. A remainder of 0 means that the last
    // block is full.
    const std::uint32_t blockLength = (b == blocks && total % m_blockSize != 0) ? total % m_blockSize : m_blockSize;
    // The kind is written low byte first, as ProcessMessage reads it back.
    message[0] = static_cast<std::uint8_t>(kind);
    message[1] = static_cast<std::uint8_t>(kind >> 8);
    message[2] = message[3] = 0;
    Load::Store32(message + 4, packetId);
    Load::Store32(message + 8, total);
    Load::Store32(message + 12, b);
    Load::Store32(message + 16, blockLength);
    std::memcpy(message + kHeaderSize, bytes, blockLength);
    m_transport->Send(m_context, message, static_cast<int>(blockLength + kHeaderSize));
    bytes += blockLength;
    const std::uint32_t sleepBegin = platform::TickCountMs();
    Trace("Sleep Begin Time: %d, ThreadID: %d\n", sleepBegin, platform::CurrentThreadId());
    if (m_pauseMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
    } else {
      std::this_thread::yield();
    }
    const std::uint32_t sleepEnd = platform::TickCountMs();
    Trace("Sleep End Time: %d, ThreadID: %d, consume time: %d\n", sleepEnd, platform::CurrentThreadId(),
          sleepEnd - sleepBegin);
  }
  const std::uint32_t end = platform::TickCountMs();
  Trace("Protocol Send End Time: %d, ThreadID: %d, consume time: %d\n", end, platform::CurrentThreadId(), end - begin);
  return 1;
}

void CVirtualRtp::ReceiveLoop() {
  std::uint8_t buffer[kBufferSize] = {};
  while (m_running.load()) {
    const int n = m_transport->Recv(m_context, buffer, kBufferSize, 500);
    // A time-out or error gives 0 or less and is dropped by the size check in ProcessMessage,
    // after which the loop looks at m_running again.
    ProcessMessage(buffer, n > static_cast<int>(kBufferSize) ? static_cast<int>(kBufferSize) : n);
  }
}

void CVirtualRtp::ProcessMessage(const std::uint8_t* message, int size) {
  // Assemble reads header fields up to byte 19 and subtracts the header size from size, so a
  // shorter message must not get there.
  if (size < static_cast<int>(kHeaderSize)) return;
  const std::uint16_t kind = static_cast<std::uint16_t>(message[0] | (message[1] << 8));
  if (kind == 0) {
    Assemble(m_assembly0, m_delivered0, m_lastDelivered0, message, size);
  } else if (kind == 1) {
    Assemble(m_assembly1, m_delivered1, m_lastDelivered1, message, size);
  }
}

void CVirtualRtp::Assemble(RtpSlot* assembly, RtpSlot* delivered, std::uint32_t& lastDelivered,
                           const std::uint8_t* message, int size) {
  const std::uint32_t packetId = Load::Load32(message + 4);
  const std::uint32_t total = Load::Load32(message + 8);
  const std::uint32_t blockNumber = Load::Load32(message + 12);
  // No allocation size comes from an unchecked header: a packet must fit the slot's
  // 100 blocks of 600 bytes.
  if (total == 0 || total > kMaxPacket) return;
  const std::uint32_t blocks = (total - 1) / m_blockSize + 1;
  // Ids 1 to 10 map to slots 0 to 9, and id 11 shares slot 0 with id 1.
  const std::uint32_t i = (packetId - 1) % 10;
  RtpSlot& slot = assembly[i];
  // Packets no newer than the last delivered one, or older than the slot's present owner, are
  // dropped. The block number is checked because it becomes an index into blocks.
  if (packetId <= lastDelivered || packetId < slot.packetId || blockNumber == 0 || blockNumber > RtpSlot::kBlocks)
    return;
  // A newer id takes the slot over, whatever was still missing from the older packet. Its first
  // block is not subtracted, so with three different blocks remaining goes 3, 2, 1, and 1 means
  // complete.
  if (packetId > slot.packetId) {
    slot.packetId = packetId;
    slot.totalLength = total;
    slot.blockCount = blocks;
    slot.remaining = blocks;
  } else {
    --slot.remaining;
  }
  std::uint8_t*& block = slot.blocks[blockNumber - 1];
  if (!block) {
    block = static_cast<std::uint8_t*>(std::calloc(1, kBufferSize));
    if (!block) return;
  }
  Trace("@@@@@@@@@@@@@@@@@ packet sn: %d, block sn: %d@@@@@@@@@@@@@@@@@@@@@@@@\n", i, blockNumber);
  // Never more than the message carries, and never more than the buffer holds.
  std::uint32_t dataLength = Load::Load32(message + 16);
  // A 70-byte message that claims 1020 bytes yields only the 50 behind its header. The 1020 limit
  // leaves room for the 4-byte length in front.
  dataLength = std::min({dataLength, kMaxBlockData, static_cast<std::uint32_t>(size) - kHeaderSize});
  Load::Store32(block, dataLength);
  std::memcpy(block + 4, message + kHeaderSize, dataLength);
  if (slot.remaining != 1) return;
  RtpSlot& done = delivered[i];
  if (slot.packetId <= done.packetId) return;
  FreeBlocks(done);
  // The copy shares the block pointers, so the assembly slot is reset straight after it; otherwise
  // both tables would free the same buffers.
  done = slot;  // takes the fields and the buffers
  done.blockCount = blocks;
  slot = RtpSlot{};
  DeliverSlot(done, static_cast<std::uint16_t>(message[0] | (message[1] << 8)), lastDelivered);
}

void CVirtualRtp::DeliverSlot(RtpSlot& slot, std::uint16_t streamKind, std::uint32_t& lastDelivered) {
  std::uint8_t* packet = m_pool.AllocBuffer(slot.totalLength);
  if (!packet) return;
  // Blocks may hold less than total in sum; the bytes they leave unfilled reach the client as
  // zeros.
  std::memset(packet, 0, slot.totalLength);
  std::uint32_t length = 0;
  for (std::uint32_t b = 0; b < slot.blockCount && b < static_cast<std::uint32_t>(RtpSlot::kBlocks); ++b) {
    const std::uint8_t* block = slot.blocks[b];
    if (!block) break;
    // Limited to the space left in the packet, so blocks longer than 600 bytes cannot run past its
    // end.
    const std::uint32_t stored = std::min(Load::Load32(block), slot.totalLength - length);
    std::memcpy(packet + length, block + 4, stored);
    length += stored;
  }
  slot.blockCount = 0;
  slot.remaining = 0;
  // Raised before the callback, and also when there is none, so older packets of this stream are
  // refused from here on.
  lastDelivered = slot.packetId;
  Trace("Push Packet ID: %d\n", slot.packetId);
  const int result = m_callback ? m_callback(packet, static_cast<int>(slot.totalLength), streamKind) : 0;
  m_pool.FreeBuffer(packet);
  Trace("Push Data Len: %d\n", result);
}

}  // namespace tessel
