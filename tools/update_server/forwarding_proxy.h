// A small forwarding HTTP proxy on loopback, for tests (in-process, or as the program
// zentu-test-proxy). It takes requests in absolute
// form ("GET http://host:port/path HTTP/1.1"), answers 407 until the expected
// Proxy-Authorization comes (when credentials are demanded), and forwards the rest.
// It can also stand where an attacker on the path stands: with a rewrite folder, a
// request whose path names a file below that folder is answered with that file's bytes
// instead of the server's answer (the path "/im/update/bin\core.dll.dat" names
// "<folder>/im/update/bin/core.dll.dat"; the query does not count).
// Thread-safe: it serves on its own threads while the test reads its records.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace zentu_tools {

class ForwardingProxy {
 public:
  ForwardingProxy();
  ~ForwardingProxy();
  ForwardingProxy(const ForwardingProxy&) = delete;
  ForwardingProxy& operator=(const ForwardingProxy&) = delete;

  // Listens on 127.0.0.1 at the port (0: any free one).
  bool Start(int port = 0);
  int Port() const { return m_port; }
  void DemandCredentials(const std::string& user, const std::string& password);
  // The folder whose files replace the server's answers; empty: none. Files may be
  // added and removed while the proxy runs.
  void RewriteFrom(const std::string& folder);
  // The Proxy-Authorization header of every request, "" when absent.
  std::vector<std::string> Authorizations() const;

 private:
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
  mutable std::mutex m_mutex;  // guards the fields below: set by the test, read by the proxy's threads
  std::string m_expected;      // "Basic ..." or empty when no credentials are demanded
  std::vector<std::string> m_authorizations;
  std::string m_rewriteFolder;
};

}  // namespace zentu_tools
