// Linux backend of the test servers' plain sockets: BSD sockets and poll.
#include "tools/plain_socket/plain_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zentu_tools {

// On success the caller owns the returned socket and must close it; boundPort is written only
// then.
int ListenOn(const std::string& host, int port, int backlog, int& boundPort) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  // Lets a restarted server take its port again while old connections on it are still in
  // TIME_WAIT.
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, backlog) != 0) {
    ::close(listener);
    return -1;
  }
  // With port 0 the system picks the port during bind, so it has to be read back.
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  boundPort = ntohs(address.sin_port);
  return listener;
}

bool Readable(int socket, int milliseconds) {
  pollfd entry{socket, POLLIN, 0};
  // A peer that hung up also counts as readable; the read that follows then reports the end.
  return ::poll(&entry, 1, milliseconds) > 0;
}

bool SendAll(int socket, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the server.
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    // send may take only part: if 4096 of 10000 bytes went, the next round starts at 4096.
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace zentu_tools
