// Linux part of the statistics test server: a plain TCP listener whose accept loop
// wakes every 100 ms to see a stop, and one thread per connection that reads the
// request head off the socket byte for byte (a silent client is dropped after 10 s).
#include <sys/socket.h>
#include <unistd.h>

#include "tools/plain_socket/plain_socket.h"
#include "tools/statistics_server/statistics_server.h"

namespace zentu_tools {
namespace {

constexpr int kIdleMilliseconds = 10000;
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// The request head up to its empty line; empty when the client went or stayed silent,
// or the server stops.
std::string ReadHead(int socket, const std::atomic<bool>& stop) {
  std::string received;
  char buffer[4096];
  int idle = 0;
  while (received.find("\r\n\r\n") == std::string::npos) {
    if (received.size() > kMaxHeadBytes || stop || idle >= kIdleMilliseconds) return {};
    if (!Readable(socket, 100)) {
      idle += 100;
      continue;
    }
    idle = 0;
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

}  // namespace

bool StatisticsServer::Listen(int port) {
  const int listener = ListenOn(m_host, port, 64, m_port);
  if (listener < 0) return false;
  m_listener = listener;
  m_acceptorStop = false;
  m_acceptor = std::thread([this] { AcceptLoop(); });
  return true;
}

void StatisticsServer::StopListening() {
  m_acceptorStop = true;
  if (m_acceptor.joinable()) m_acceptor.join();
  if (m_listener >= 0) ::close(m_listener);
  m_listener = -1;
}

void StatisticsServer::AcceptLoop() {
  while (!m_acceptorStop) {
    JoinFinishedConnections(false);
    if (!Readable(m_listener, 100)) continue;
    const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    std::lock_guard lock(m_connectionsMutex);
    Connection& connection = m_connections.emplace_back();
    connection.thread = std::thread([this, socket, &connection] {
      Serve(socket);
      ::close(socket);
      connection.done = true;
    });
  }
}

void StatisticsServer::JoinFinishedConnections(bool all) {
  std::list<Connection> finished;
  {
    std::lock_guard lock(m_connectionsMutex);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
      const auto next = std::next(it);
      if (all || it->done) finished.splice(finished.end(), m_connections, it);
      it = next;
    }
  }
  for (Connection& connection : finished) connection.thread.join();
}

void StatisticsServer::Serve(int socket) {
  const std::string head = ReadHead(socket, m_closing);
  if (head.empty()) return;
  const std::string requestLine = head.substr(0, head.find("\r\n"));
  const auto first = requestLine.find(' ');
  const auto last = requestLine.rfind(' ');
  const std::string target =
      first == std::string::npos || last == first ? std::string() : requestLine.substr(first + 1, last - first - 1);
  int status = 200;
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(target);
  }
  if (!WaitToAnswer()) return;
  {
    std::lock_guard lock(m_mutex);
    status = m_status;
  }
  const std::string body = status < 400 ? "ok" : "error";
  SendAll(socket, "HTTP/1.1 " + std::to_string(status) + " Statistics\r\nContent-Type: text/plain\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  ::shutdown(socket, SHUT_WR);
}

}  // namespace zentu_tools
