// CTcpProtocol: a pass-through. Each send goes straight to the transport; each received
// chunk goes to the client as it came, on the receiving worker (CTcpRecv).
#pragma once

#include <atomic>
#include <vector>

#include "tessel/protocol_object.h"
#include "tessel/worker_thread.h"

namespace tessel {

class CTcpRecv : public WorkerThread {
 public:
  CTcpRecv(RecvCallback callback, ITransport* transport, int context);
  ~CTcpRecv() override;

 protected:
  int Run() override;
  void OnBeforeStart() override { m_stop = false; }
  void SignalStop() override;

 private:
  static constexpr int kBufferSize = 10240;
  static constexpr int kTimeoutMs = 500;
  std::atomic<bool> m_stop{false};  // set by the stopping thread, read by the loop
  ITransport* const m_transport;
  const int m_context;
  const RecvCallback m_callback;
  std::vector<std::uint8_t> m_buffer;
};

class CTcpProtocol final : public ProtocolObject<CTcpProtocol> {
 public:
  CTcpProtocol(RecvCallback callback, ITransport* transport, int context);
  ~CTcpProtocol();
  int TESSEL_THISCALL Start() override;  // starts the receiving worker (again after Stop); 0
  int TESSEL_THISCALL Send(const void* data, int length, int streamKind) override;  // 0 sent, -9 refused
  bool TESSEL_THISCALL Stop() override;

 private:
  ITransport* const m_transport;
  const int m_context;
  CTcpRecv m_recv;
};

}  // namespace tessel
