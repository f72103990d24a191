// Shared by the fuzz targets: feeds the messages of one fuzz input to a protocol
// object's receiving side through the in-process transport, then stops the object.
// Input format: repeated [length: 2 bytes little-endian][that many bytes].
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "tessel/steady_protocol.h"
#include "tessel/tessel.h"
#include "testing/message_pipe.h"

namespace fuzzing {

inline int IgnoreDelivery(const void*, int, int) { return 0; }

// Delivers every message of the input to end 1, then waits until the single receiving
// thread has handled them all.
inline void Inject(testing_support::MessagePipe& pipe, const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  while (at + 2 <= size) {
    std::size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    if (length > size - at) length = size - at;
    pipe.Inject(1, data + at, static_cast<int>(length));
    at += length;
  }
  // A final one-byte message that every kind ignores: once it has been taken, every
  // message before it has been handled by the single receiving thread.
  const std::uint8_t marker = 0;
  pipe.Inject(1, &marker, 1);
  while (pipe.Pending(1) != 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Creates a protocol of the kind through the export, starts it, delivers the input and
// releases the object as the client does.
inline void FeedMessages(int kind, const std::uint8_t* data, std::size_t size) {
  testing_support::MessagePipe pipe;
  pipe.SetRecvTimeoutCap(1);
  CProtocol* protocol = CreateObjEx(&IgnoreDelivery, 7, &pipe.End(1), kind);
  if (!protocol) return;
  protocol->Start();
  Inject(pipe, data, size);
  protocol->Stop();
  ReleaseProtocol(protocol);
}

// The steady kind with a small hold limit, so that short inputs reach it, and with
// packages of its own on the way, so that the peer's acknowledgements meet a sender
// with pieces out. Whatever the peer sends, the receiver holds no more than the limit,
// neither side holds more than its documented bound in bytes, and the sender's window
// arithmetic stays sound (the confirmed number never passes
// the next one to send, so the window can always open again).
inline void FeedSteady(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kHoldLimit = 64;
  testing_support::MessagePipe pipe;
  pipe.SetRecvTimeoutCap(1);
  tessel::SteadyOptions options;
  options.holdLimit = kHoldLimit;
  tessel::CSteadyProtocol protocol(&IgnoreDelivery, &pipe.End(1), 7, options);
  protocol.Start();
  static const std::uint8_t package[3000] = {};
  for (int i = 0; i < 3; ++i) protocol.Send(package, 1000 * (i + 1), 0);
  Inject(pipe, data, size);
  protocol.Stop();
  const auto& assembler = protocol.Receiver().Assembler();
  const auto sender = protocol.Sender().Snapshot();
  if (assembler.PiecesWaiting() > kHoldLimit || assembler.RecordsWaiting() > kHoldLimit) std::abort();
  if (protocol.Receiver().HeldBytes() > tessel::kReceiverHoldBound || protocol.Sender().HeldBytes() > tessel::kSenderHoldBound)
    std::abort();
  if (sender.lastAck > sender.sentEnd || sender.confirmSN > sender.next || sender.next > sender.sequenceCounter)
    std::abort();
}

}  // namespace fuzzing
