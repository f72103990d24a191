// Plain TCP sockets for the test servers that read each request off the wire
// themselves, so that they record its bytes exactly as they came (an HTTP library
// would tidy the request target up first). The servers run natively on Linux only; the
// tests under Wine reach them on loopback.
//
// Each call works on the socket it is given; a socket belongs to one thread at a time.
#pragma once

#include <string>

namespace zentu_tools {

// A socket listening on host:port (port 0: any free port), and the port it took; -1
// when the address cannot be had.
int ListenOn(const std::string& host, int port, int backlog, int& boundPort);

// Waits until the socket can be read, or a listener accept; false on a time-out or an
// error.
bool Readable(int socket, int milliseconds);

// Sends every byte; false when the peer went first.
bool SendAll(int socket, const std::string& bytes);

}  // namespace zentu_tools
