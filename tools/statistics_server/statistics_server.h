// The statistics test server: stands in for the statistics endpoint outside the
// system. It reads every request off the socket itself and records its target (the
// bytes between the request line's first and last blank, exactly as received: a "#",
// a percent sign or a code-page byte stays what it was), answers with a chosen status
// after a chosen delay, can hold connections without ever answering, and can refuse
// connections for a while (it stops listening and later listens again on the same
// port). Connections are closed after every answer, so that refusing takes effect at
// once.
//
// A control server drives it from another process: GET on the control address
//   /status?code=N   answer every report with status N (200 at start)
//   /delay?ms=N      wait N ms before each answer
//   /silent?on=1     read requests and never answer them (on=0: answer again)
//   /refuse          stop listening: connections are refused
//   /accept          listen again on the same port
//   /requests        the recorded targets, one per line
//   /clear           forget the records; status 200, no delay, answering, listening
// The tool zentu-statistics-server runs both; tests on Linux run the server in-process.
//
// Thread-safe: each connection is served on a thread of its own while tests configure
// and read.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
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
  // Stops listening, lets go of held connections and waits for every connection's thread.
  void Stop();
  // "host:port"
  std::string Address() const;

  void AnswerWith(int status);
  void DelayAnswers(std::chrono::milliseconds delay);
  // Silent: requests are recorded and their connections held open without an answer,
  // until the server is cleared or stopped (then closed without one).
  void NeverAnswer(bool silent);
  // Refusing: stops listening until Accept; the port stays this server's to take again.
  bool Refuse();
  bool Accept();
  std::vector<std::string> Requests() const;
  // Forgets the records and returns to status 200, no delay, answering, listening.
  void Clear();

  // Serves the control paths above on another server (the tool's second address).
  void AttachControl(httplib::Server& control);

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};  // set by the connection's thread as its last act
  };

  bool Listen(int port);
  void StopListening();
  void AcceptLoop();
  void Serve(int socket);
  // Waits before answering: the delay, or while silent; false when the server stops
  // (or a silence ends) and the connection is to be closed without an answer.
  bool WaitToAnswer();
  void JoinFinishedConnections(bool all);

  std::string m_host;
  int m_port = 0;

  // Guards the listener: Start, Stop, Refuse and Accept may come from the control
  // server's threads and from tests.
  std::mutex m_listenerMutex;
  int m_listener = -1;
  std::thread m_acceptor;
  std::atomic<bool> m_acceptorStop{false};  // set under m_listenerMutex, polled by the acceptor

  // Guards the connection threads: started by the acceptor, joined by it and by Stop.
  std::mutex m_connectionsMutex;
  std::list<Connection> m_connections;

  // Guards the records and the answer: written by connection threads and tests alike.
  // m_changed wakes connections that wait (delay or silence) when the answer changes
  // or the server stops.
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_requests;
  int m_status = 200;
  std::chrono::milliseconds m_delay{0};
  bool m_silent = false;
  std::uint64_t m_generation = 0;  // increases on Clear and Stop: held connections let go
  bool m_stopping = false;
  std::atomic<bool> m_closing{false};  // mirrors m_stopping for connections still reading
};

}  // namespace zentu_tools
