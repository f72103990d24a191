// The statistics test server: stands in for the statistics endpoint outside the
// system. It records the target (path and query, exactly as received) of every GET,
// answers with a chosen status after a chosen delay, and can refuse connections for a
// while (it stops listening and later listens again on the same port). Connections
// are closed after every answer, so that refusing takes effect at once.
//
// A control server drives it from another process: GET on the control address
//   /status?code=N   answer every report with status N (200 at start)
//   /delay?ms=N      wait N ms before each answer
//   /refuse          stop listening: connections are refused
//   /accept          listen again on the same port
//   /requests        the recorded targets, one per line
//   /clear           forget the records; status 200, no delay, listening
// The tool zentu-statistics-server runs both; tests on Linux run the server in-process.
//
// Thread-safe: the server answers on its own threads while tests configure and read.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace zentu_tools {

class StatisticsServer {
 public:
  StatisticsServer();
  ~StatisticsServer();
  StatisticsServer(const StatisticsServer&) = delete;
  StatisticsServer& operator=(const StatisticsServer&) = delete;

  // Listens on host:port (port 0: any free port) on a thread of its own.
  bool Start(const std::string& host = "127.0.0.1", int port = 0);
  void Stop();
  // "host:port"
  std::string Address() const;

  void AnswerWith(int status);
  void DelayAnswers(std::chrono::milliseconds delay);
  // Refusing: stops listening until Accept; the port stays this server's to take again.
  bool Refuse();
  bool Accept();
  std::vector<std::string> Requests() const;
  // Forgets the records and returns to status 200, no delay, listening.
  void Clear();

  // Serves the control paths above on another server (the tool's second address).
  void AttachControl(httplib::Server& control);

 private:
  bool Listen(int port);

  std::string m_host;
  int m_port = 0;
  // Guards the listener: Start, Stop, Refuse and Accept may come from the control
  // server's threads and from tests.
  std::mutex m_listenerMutex;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;

  // Guards the records and the answer: written by request threads and tests alike.
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  int m_status = 200;
  std::chrono::milliseconds m_delay{0};
};

}  // namespace zentu_tools
