/*
 * Sends go straight from the caller to the transport, while one worker loops on Recv and hands
 * each chunk to the client's callback.
 */
#include "tessel/tcp_protocol.h"

namespace tessel {

CTcpRecv::CTcpRecv(RecvCallback callback, ITransport* transport, int context)
    : m_transport(transport), m_context(context), m_callback(callback), m_buffer(kBufferSize) {}

// Stopped here because the base destructor could no longer reach this class's Run and SignalStop.
CTcpRecv::~CTcpRecv() { Stop(); }

int CTcpRecv::Run() {
  while (!m_stop.load()) {
    const int n = m_transport->Recv(m_context, m_buffer.data(), kBufferSize, kTimeoutMs);
    // Looked at again after the wait: a chunk received once stopping has begun is dropped.
    if (m_stop.load()) break;
    if (n > 0 && m_callback) m_callback(m_buffer.data(), n > kBufferSize ? kBufferSize : n, 0);
  }
  return 0;
}

void CTcpRecv::SignalStop() {
  // The flag goes first, so the loop already sees it when Close ends the wait.
  m_stop = true;
  m_transport->Close(m_context);
}

CTcpProtocol::CTcpProtocol(RecvCallback callback, ITransport* transport, int context)
    : m_transport(transport), m_context(context), m_recv(callback, transport, context) {}

CTcpProtocol::~CTcpProtocol() { m_recv.Stop(); }

int CTcpProtocol::Start() {
  m_recv.Start();
  return 0;
}

int CTcpProtocol::Send(const void* data, int length, int /*streamKind*/) {
  return m_transport->Send(m_context, data, length) > 0 ? 0 : -9;
}

bool CTcpProtocol::Stop() { return m_recv.Stop(); }

}  // namespace tessel
