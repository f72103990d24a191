// Linux part of the upload test server: a plain TCP listener that reads each request
// off the socket byte for byte. One connection at a time; every wait is bounded (the
// accept loop wakes every 200 ms to see Stop, a silent client is dropped after 10 s).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/text.h"
#include "tools/upload_server/upload_test_server.h"

namespace zentu_tools {
namespace {

// Limits each single wait for data, not the whole request, so a slow but steady upload may take
// longer.
constexpr int kIdleMilliseconds = 10000;
// Checked before each read, so the buffered bytes can pass it by one read of up to 64 KiB.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// Waits until the socket can be read; false on a time-out or error.
bool Readable(int socket, int milliseconds) {
  pollfd entry{socket, POLLIN, 0};
  // A hang-up also makes poll return a positive count; the recv that follows then reports the end
  // or the error.
  return ::poll(&entry, 1, milliseconds) > 0;
}

bool SendAll(int socket, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone into an error return, where SIGPIPE would end the process.
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

UploadTestServer::UploadTestServer() = default;
// A std::thread destroyed while still joinable terminates the program, so the serving thread is
// joined first.
UploadTestServer::~UploadTestServer() { Stop(); }

// The host must be a numeric IPv4 address, since inet_pton resolves no names. Call Stop before
// starting again: assigning to a thread that is still joinable terminates the program.
bool UploadTestServer::Start(const std::string& host, int port) {
  m_host = host;
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) return false;
  const int yes = 1;
  ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0) {
    ::close(m_listener);
    // Keeps a later Stop from closing the same descriptor number twice.
    m_listener = -1;
    return false;
  }
  // Port 0 lets the system choose, so the port actually bound is read back.
  socklen_t length = sizeof address;
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  // Cleared before the thread exists; after an earlier Stop, Serve would otherwise return at once.
  m_stop = false;
  m_thread = std::thread([this] { Serve(); });
  return true;
}

// The listener is closed only after the join, so the serving thread never polls a closed
// descriptor. A connection in progress is finished first, which can hold Stop up well beyond 200
// ms.
void UploadTestServer::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_listener >= 0) ::close(m_listener);
  m_listener = -1;
}

void UploadTestServer::Serve() {
  while (!m_stop) {
    if (!Readable(m_listener, 200)) continue;
    const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // The handler returns early in many places without closing the socket; the close after this
    // call covers them all.
    HandleConnection(connection);
    ::close(connection);
  }
}

// Reads one request, records it and sends the reply. A request that breaks off, or has no
// Content-Length, returns before the record is stored and so does not show up in Uploads.
void UploadTestServer::HandleConnection(int connection) {
  std::string received;
  std::size_t headEnd;
  char buffer[64 * 1024];
  while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
    if (received.size() > kMaxHeadBytes || !Readable(connection, kIdleMilliseconds)) return;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    received.append(buffer, static_cast<std::size_t>(n));
  }

  RecordedUpload upload;
  const std::string head = received.substr(0, headEnd);
  const auto lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const auto space = requestLine.find(' ');
  upload.method = requestLine.substr(0, space);
  // The target lies between the first and the last space: in "POST /a/count HTTP/1.1" these are at
  // 4 and 13, which gives 8 characters from 5.
  upload.target = requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1);
  for (std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2; at < head.size();) {
    // The last header line has no line break left in head, so npos is capped to the end. When a
    // header is repeated, its last value stays.
    const auto end = std::min(head.find("\r\n", at), head.size());
    const std::string line = head.substr(at, end - at);
    const auto colon = line.find(':');
    if (colon != std::string::npos)
      upload.headers[platform::text::ToLowerAscii(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    at = end + 2;
  }

  // The body: exactly Content-Length bytes, kept in part, counted and hashed whole.
  const auto lengthHeader = upload.headers.find("content-length");
  if (lengthHeader == upload.headers.end()) {
    SendAll(connection, "HTTP/1.1 411 Length Required\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const std::uint64_t announced = std::strtoull(lengthHeader->second.c_str(), nullptr, 10);
  // Sets the FNV start value, which is also the hash of an empty body.
  upload.bodyHash = Fnv1a(nullptr, 0);
  auto take = [&upload](const char* data, std::size_t size) {
    upload.bodyLength += size;
    upload.bodyHash = Fnv1a(data, size, upload.bodyHash);
    if (upload.body.size() < kKeptBodyBytes) upload.body.append(data, std::min(size, kKeptBodyBytes - upload.body.size()));
  };
  // The reads for the head may already have brought body bytes. With 500 bytes received and
  // headEnd at 296, 200 are body; if only 150 were announced, the other 50 are ignored.
  const std::size_t early = std::min<std::size_t>(received.size() - headEnd - 4, announced);
  take(received.data() + headEnd + 4, early);
  while (upload.bodyLength < announced) {
    if (!Readable(connection, kIdleMilliseconds)) return;
    const ssize_t n =
        ::recv(connection, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, announced - upload.bodyLength)), 0);
    if (n <= 0) return;
    take(buffer, static_cast<std::size_t>(n));
  }
  // The two sizes are equal only when nothing was cut off at kKeptBodyBytes; a partial body would
  // lack its closing delimiter.
  if (upload.bodyLength == upload.body.size()) {
    const std::string type = upload.headers["content-type"];
    const auto at = type.find("boundary=");
    if (at != std::string::npos)
      if (auto parts = ParseMultipart(upload.body, type.substr(at + 9))) upload.parts = std::move(*parts);
  }

  // Built before the record is moved away below, and outside the lock, because Reply may take
  // m_mutex itself.
  const std::vector<std::string> pieces = Reply(upload);
  {
    // Stored before the first byte goes out, so a client that has its reply already finds the
    // upload in Uploads. The lock ends before the pauses and sends.
    std::lock_guard lock(m_mutex);
    m_uploads.push_back(std::move(upload));
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pauses of a slow reply
    if (!SendAll(connection, pieces[i])) return;
  }
  ::shutdown(connection, SHUT_WR);
}

}  // namespace zentu_tools
