// tessel: the packet protocol library's boundary with the client.
//
// The client owns the connection: it hands the library a transport object (send,
// receive with time-out, close) and a receive callback; the library runs its own
// worker threads on top of them. The client creates protocol objects through
// CreateObjEx, starts them, sends from any thread, stops them, and releases them
// through slot 3 of their table, the deleting destructor.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define TESSEL_CDECL __cdecl
#else
#define TESSEL_CDECL
#endif

// Member functions on 32-bit Windows: the object in ECX, arguments on the stack, removed
// by the callee, as the client's compiler calls them (mingw's default; said aloud here
// because the client depends on it).
#if defined(_WIN32) && defined(__i386__)
#define TESSEL_THISCALL __thiscall
#else
#define TESSEL_THISCALL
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
  virtual void TESSEL_THISCALL ClientSlot0() = 0;  // the client's; never called
  virtual void TESSEL_THISCALL ClientSlot1() = 0;  // the client's; never called
  // Returns what the transport says; the steady kind treats exactly -1 as failure, the
  // TCP kind any value above 0 as success.
  virtual int TESSEL_THISCALL Send(int context, const void* buffer, int length) = 0;
  // Bytes placed in the buffer; 0 or less on time-out or error. One Send arrives as
  // one Recv: message boundaries are kept.
  virtual int TESSEL_THISCALL Recv(int context, void* buffer, int capacity, int timeoutMs) = 0;
  // Makes a pending Recv return early; called when a receiving worker stops.
  virtual int TESSEL_THISCALL Close(int context) = 0;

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

// The protocol object. Its table has exactly four slots, in this order, because the
// client calls them by position: Start, Send, Stop, and the deleting destructor. A C++
// virtual destructor would take two slots here (complete, then deleting), so slot 3 is
// spelled out as the one function the client's compiler expects.
class CProtocol {
 public:
  // Start, Send and Stop may be called again in any order: Start on a running object
  // starts nothing more; Start after Stop runs the workers again on the same
  // connection state; Stop on a stopped object stops nothing more.
  virtual int TESSEL_THISCALL Start() = 0;
  // Steady: 0 queued, -1 queue full or bad input, -9 the sender has failed.
  // Virtual RTP: 1 sent, 0 bad input. TCP: 0 sent, -9 refused.
  virtual int TESSEL_THISCALL Send(const void* data, int length, int streamKind) = 0;
  virtual bool TESSEL_THISCALL Stop() = 0;
  // Stops any worker still running and destroys the object; with bit 0 of flags set it
  // also frees the memory (the library's own allocator). Returns the object's address.
  virtual void* TESSEL_THISCALL DeletingDestructor(unsigned int flags) = 0;

 protected:
  CProtocol() = default;
  ~CProtocol() = default;  // only through slot 3
  CProtocol(const CProtocol&) = delete;
  CProtocol& operator=(const CProtocol&) = delete;
};

// How the library's own code and tests release an object: as the client does, by slot 3.
inline void ReleaseProtocol(CProtocol* protocol) {
  if (protocol) protocol->DeletingDestructor(1);
}

extern "C" {
// Always null.
TESSEL_API void* TESSEL_CDECL CreateObj();
// A new protocol object of the kind, or null for a null transport, a kind outside 0-4,
// or no memory. No thread starts before CProtocol::Start.
TESSEL_API CProtocol* TESSEL_CDECL CreateObjEx(RecvCallback callback, int context, ITransport* transport, int kind);
}
