// CSteadyProtocol: the kind that cuts packages into numbered pieces, paces them with a
// congestion window, resends on repeated acknowledgements and reassembles packages in
// order on the other side. One sender and one receiver over the same transport.
#pragma once

#include <mutex>

#include "tessel/protocol_object.h"
#include "tessel/recv_package.h"
#include "tessel/send_package.h"

namespace tessel {

// How a steady object is built; CreateObjEx uses the defaults.
struct SteadyOptions {
  std::uint32_t holdLimit = kHoldLimit;  // pieces the receiver holds ahead of delivery
  // Offer the fast mode: pieces and acknowledgements carry the flag, and a peer whose
  // pieces carry it gets prompt acknowledgements and the fast sending. Off, the object
  // behaves as a peer that predates the flag.
  bool fast = true;
};

class CSteadyProtocol final : public ProtocolObject<CSteadyProtocol> {
 public:
  CSteadyProtocol(RecvCallback callback, ITransport* transport, int context, const SteadyOptions& options = {});
  ~CSteadyProtocol();

  // Starts the sending and the receiving worker (again after a Stop, with the
  // connection's numbering kept); 0.
  int TESSEL_THISCALL Start() override;
  // Packages above the 10,368 bytes a receiver can reassemble are refused (-1).
  int TESSEL_THISCALL Send(const void* data, int length, int streamKind) override;
  bool TESSEL_THISCALL Stop() override;

  CSendPackage& Sender() { return m_send; }
  CRecvPackage& Receiver() { return m_recv; }

 private:
  // Keeps a Start and a Stop from different client threads from interleaving, so that
  // both workers end up running or both stopped.
  std::mutex m_lifecycle;
  CSendPackage m_send;  // declared first: the receiver refers to it and goes first
  CRecvPackage m_recv;
};

}  // namespace tessel
