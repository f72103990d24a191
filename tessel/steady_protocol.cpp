/*
 * Joins one sender and one receiver over a shared transport: client packages enter the sender's
 * queue, and acknowledgements the receiver takes in go to that same sender.
 */
#include "tessel/steady_protocol.h"

#include "tessel/piece_header.h"
#include "tessel/proto_log.h"

namespace tessel {

CSteadyProtocol::CSteadyProtocol(RecvCallback callback, ITransport* transport, int context,
                                 const SteadyOptions& options)
    : m_send(transport, context, options.fast),
      m_recv(callback, m_send, transport, context, options.holdLimit, options.fast) {}

CSteadyProtocol::~CSteadyProtocol() {
  // The receiving side first (it hands acknowledgements to the sender), then the sender.
  m_recv.Stop();
  m_send.Stop();
}

int CSteadyProtocol::Start() {
  std::lock_guard lock(m_lifecycle);
  m_send.Start();
  m_recv.Start();
  return 0;
}

int CSteadyProtocol::Send(const void* data, int length, int /*streamKind*/) {
  // AddPackage has no upper limit of its own: 10,369 bytes is refused here, 0 or a negative length
  // only there.
  if (length > static_cast<int>(kMaxPackage)) {
    TESSEL_LOG("SendPackage", "[PROTO]package of %d bytes refused: more than %u.", length, kMaxPackage);
    return -1;
  }
  return m_send.AddPackage(data, length);
}

bool CSteadyProtocol::Stop() {
  std::lock_guard lock(m_lifecycle);
  m_recv.Stop();
  // The caller learns the sender's result alone.
  return m_send.Stop();
}

}  // namespace tessel
