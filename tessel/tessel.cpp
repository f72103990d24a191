// The library's two exports.
#include "tessel/tessel.h"

#include <new>

#include "tessel/proto_log.h"
#include "tessel/steady_protocol.h"
#include "tessel/tcp_protocol.h"
#include "tessel/virtual_rtp.h"

extern "C" {

TESSEL_API void* TESSEL_CDECL CreateObj() { return nullptr; }

TESSEL_API CProtocol* TESSEL_CDECL CreateObjEx(RecvCallback callback, int context, ITransport* transport, int kind) {
  // The range check leaves only kinds 0, 1 and 3 for the default branch. A null callback is
  // accepted.
  if (!transport || kind < 0 || kind > 4) return nullptr;
  // Exceptions never cross the boundary: no memory means null.
  switch (kind) {
    case kVirtualRtpProtocol:
      // Logged before the allocation, so the line appears even when the result is null.
      TESSEL_LOG("tessel", "Create a CVirtualRtp");
      // The constructors take the transport before the context, the reverse of this function's own
      // order.
      return new (std::nothrow) tessel::CVirtualRtp(callback, transport, context);  // freed by slot 3
    case kTcpProtocol:
      TESSEL_LOG("tessel", "Create a CTcpProtocol");
      return new (std::nothrow) tessel::CTcpProtocol(callback, transport, context);
    default:
      TESSEL_LOG("tessel", "Create a CSteadyProtocol");
      return new (std::nothrow) tessel::CSteadyProtocol(callback, transport, context);
  }
}

}  // extern "C"
