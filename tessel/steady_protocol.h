// CSteadyProtocol: the kind that cuts packages into numbered pieces, paces them with a
// congestion window, resends on repeated acknowledgements and reassembles packages in
// order on the other side. One sender and one receiver over the same transport.
#pragma once

#include "tessel/recv_package.h"
#include "tessel/send_package.h"
#include "tessel/tessel.h"

namespace tessel {

class CSteadyProtocol : public CProtocol {
 public:
  CSteadyProtocol(RecvCallback callback, ITransport* transport, int context);
  ~CSteadyProtocol() override;

  int Start() override;
  // Packages above the 10,368 bytes a receiver can reassemble are refused (-1).
  int Send(const void* data, int length, int streamKind) override;
  bool Stop() override;

  CSendPackage& Sender() { return m_send; }
  CRecvPackage& Receiver() { return m_recv; }

 private:
  CSendPackage m_send;  // declared first: the receiver refers to it and goes first
  CRecvPackage m_recv;
};

}  // namespace tessel
