// Shared by the fuzz targets: feeds the messages of one fuzz input to a protocol
// object's receiving side through the in-process transport, then stops the object.
// Input format: repeated [length: 2 bytes little-endian][that many bytes].
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "testing/message_pipe.h"
#include "tessel/tessel.h"

namespace fuzzing {

inline int IgnoreDelivery(const void*, int, int) { return 0; }

// Creates a protocol of the kind, starts it, delivers every message, waits until the
// receiving thread has handled them all, and releases the object.
inline void FeedMessages(int kind, const std::uint8_t* data, std::size_t size) {
  testing_support::MessagePipe pipe;
  pipe.SetRecvTimeoutCap(1);
  CProtocol* protocol = CreateObjEx(&IgnoreDelivery, 7, &pipe.End(1), kind);
  if (!protocol) return;
  protocol->Start();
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
  protocol->Stop();
  ReleaseProtocol(protocol);
}

}  // namespace fuzzing
