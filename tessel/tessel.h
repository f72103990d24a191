// tessel: the packet protocol library's boundary with the client.
//
// The client owns the connection: it hands the library a transport object (send,
// receive with time-out, close) and a receive callback; the library runs its own
// worker threads on top of them. The client creates protocol objects through
// CreateObjEx, starts them, sends from any thread, stops them, and releases them
// through their virtual destructor.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define TESSEL_CDECL __cdecl
#else
#define TESSEL_CDECL
#endif

#if defined(TESSEL_BUILDING)
#if defined(_WIN32)
#define TESSEL_API __declspec(dllexport)
#else
#define TESSEL_API __attribute__((visibility("default")))
#endif
#else
#define TESSEL_API
#endif

// The client's transport. Only slots 2-4 are called by the library; slots 0 and 1
// are the client's own. It must accept concurrent calls: the steady kind's sending and
// acknowledgement threads send while its receiving thread waits in Recv.
class ITransport {
 public:
  virtual void ClientSlot0() = 0;  // the client's; never called
  virtual void ClientSlot1() = 0;  // the client's; never called
  // Returns what the transport says; the steady kind treats exactly -1 as failure, the
  // TCP kind any value above 0 as success.
  virtual int Send(int context, const void* buffer, int length) = 0;
  // Bytes placed in the buffer; 0 or less on time-out or error. One Send arrives as
  // one Recv: message boundaries are kept.
  virtual int Recv(int context, void* buffer, int capacity, int timeoutMs) = 0;
  // Makes a pending Recv return early; called when a receiving worker stops.
  virtual int Close(int context) = 0;

 protected:
  ~ITransport() = default;  // the client owns and deletes its transport
};

// Receives a complete package (steady, TCP: stream kind 0) or packet (virtual RTP: its
// stream kind) on a library thread; the data is valid only during the call.
typedef int(TESSEL_CDECL* RecvCallback)(const void* data, int length, int streamKind);

enum ProtocolKind : int {
  kSteadyProtocol0 = 0,
  kSteadyProtocol1 = 1,
  kVirtualRtpProtocol = 2,
  kSteadyProtocol3 = 3,
  kTcpProtocol = 4,
};

class CProtocol {
 public:
  virtual int Start() = 0;
  // Steady: 0 queued, -1 queue full or bad input, -9 the sender has failed.
  // Virtual RTP: 1 sent, 0 bad input. TCP: 0 sent, -9 refused.
  virtual int Send(const void* data, int length, int streamKind) = 0;
  virtual bool Stop() = 0;
  // Also stops any worker still running.
  virtual ~CProtocol() = default;
};

extern "C" {
// Always null.
TESSEL_API void* TESSEL_CDECL CreateObj();
// A new protocol object of the kind, or null for a null transport, a kind outside 0-4,
// or no memory. No thread starts before CProtocol::Start.
TESSEL_API CProtocol* TESSEL_CDECL CreateObjEx(RecvCallback callback, int context, ITransport* transport, int kind);
}
