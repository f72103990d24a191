// The upload test server: stands in for the web server that receives the client's
// picture uploads. It records every request (headers, body, parsed form parts) and
// answers by the request target's last path segment, so that one running server serves
// every case:
//
//   .../echo-body    200, the request's Content-Type, User-Agent, Connection and
//                    Content-Length headers, an empty line, then the body as received
//   .../echo-parts   200, one line per form part: "name=value" for a field,
//                    "name;filename;content type;size" for a file
//   .../digest-parts 200, as echo-parts, and for a file also the hexadecimal text of
//                    its first three bytes and its FNV-1a digest: "name;filename;
//                    content type;size;FFD8FF;<16 hex digits>"
//   .../status-<n>   status n with a small HTML body
//   .../count        200, "<n> bytes" with the number of body bytes received
//   .../no-body      200 without a body
//   .../slow         200, "slow reply", sent in pieces with pauses between them
//   .../drop         announces 100 bytes, sends 10, and closes the connection
//   .../redirect     302 with a Location header and the body "moved"
//   .../nul-reply    200, the body "AB", a NUL byte, "CD"
//   .../echo-target  200, the request target as received, every byte outside the
//                    printable ASCII range (the blank included) written as <HH>
//   anything else    the default reply (SetReply; 200 "OK" at first)
//
// Bodies are received as a stream: the first kKeptBodyBytes are kept, every byte is
// counted and hashed, so a 100 MB upload costs the server no memory. The server reads
// requests off the socket itself (one connection at a time, each closed after its
// reply), because the body must be seen exactly as it was sent.
//
// Thread-safe: requests are answered on the server's thread while tests read.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zentu_tools {

struct FormPart {
  std::string name;
  std::optional<std::string> fileName;  // present for a file part
  std::string contentType;
  std::string data;
};

struct RecordedUpload {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // the first kKeptBodyBytes bytes
  std::uint64_t bodyLength = 0;                // every byte received
  std::uint64_t bodyHash = 0;                  // FNV-1a of every byte
  std::vector<FormPart> parts;                 // parsed when the whole body was kept
};

// FNV-1a, 64 bits, continued from a previous value.
std::uint64_t Fnv1a(const void* data, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ull);

// The parts of a multipart/form-data body; nullopt when it does not parse.
std::optional<std::vector<FormPart>> ParseMultipart(const std::string& body, const std::string& boundary);

class UploadTestServer {
 public:
  static constexpr std::size_t kKeptBodyBytes = 1024 * 1024;

  UploadTestServer();
  ~UploadTestServer();
  UploadTestServer(const UploadTestServer&) = delete;
  UploadTestServer& operator=(const UploadTestServer&) = delete;

  // Listens on host:port (0: any free port) and serves on a thread of its own.
  bool Start(const std::string& host = "127.0.0.1", int port = 0);
  void Stop();
  int Port() const { return m_port; }
  std::string Address() const;

  void SetReply(int status, std::string body);
  std::vector<RecordedUpload> Uploads() const;

 private:
  void Serve();
  void HandleConnection(int connection);
  // The reply to a recorded request, as bytes for the socket (a slow reply in pieces).
  std::vector<std::string> Reply(const RecordedUpload& upload);

  std::thread m_thread;
  std::string m_host;
  int m_port = 0;
  int m_listener = -1;
  std::atomic<bool> m_stop{false};  // set by Stop, polled by the serving thread

  // Guards the records and the default reply: written by request threads and tests.
  mutable std::mutex m_mutex;
  std::vector<RecordedUpload> m_uploads;
  int m_status = 200;
  std::string m_body = "OK";
};

}  // namespace zentu_tools
