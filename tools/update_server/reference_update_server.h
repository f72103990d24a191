// The reference update server: serves a release folder under "/im/update/" the way the
// product's update server does, answers "version.dat?" with the release's GBK version
// answer, records every request and every status report ("/im/update/stat"), and
// injects faults on demand: a status code, credentials demanded (401 until they come),
// a body cut short, a slow body, a late answer, ranges ignored, an endless or trickling
// or stalled body, a redirect to itself. It answers ranges ("bytes=N-", "bytes=N-M")
// guarded by If-Range, with a strong entity tag and the modification date of each
// file. The tool zentu-update-server runs it as a process; tests run it in-process.
//
// Thread-safe: the server answers on its own threads while tests configure and read.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace zentu_tools {

// Base64 of the bytes, as Basic credentials carry "user:password".
std::string Base64(const std::string& bytes);

struct RecordedRequest {
  std::string target;  // the request target exactly as received: path and query
  std::string path;    // decoded path
  std::string range;   // the Range header, empty without one
  std::map<std::string, std::string> headers;
};

class ReferenceUpdateServer {
 public:
  explicit ReferenceUpdateServer(std::string releaseFolder);
  ~ReferenceUpdateServer();
  ReferenceUpdateServer(const ReferenceUpdateServer&) = delete;
  ReferenceUpdateServer& operator=(const ReferenceUpdateServer&) = delete;

  // Listens on host:port (port 0: any free port) and serves on a thread of its own.
  bool Start(const std::string& host = "127.0.0.1", int port = 0);
  void Stop();
  int Port() const { return m_port; }
  // "host:port", the form the updater's server override takes.
  std::string Address() const;

  std::vector<RecordedRequest> Requests() const;
  // Targets of the status reports, in arrival order.
  std::vector<std::string> StatusReports() const;

  // Faults. A path rule matches the decoded path's end ("allverx.dat", "stat", ...);
  // an empty rule matches every path.
  void FailWithStatus(const std::string& pathEnd, int status);
  void DemandCredentials(const std::string& user, const std::string& password);
  // times < 0: every answer; otherwise only the next times answers.
  void CutBodyShort(const std::string& pathEnd, std::size_t bytesSent, int times = -1);
  // The first times answers have this status, the later ones are served.
  void FailFirst(const std::string& pathEnd, int status, int times);
  // Answers every range with the whole file (200), as servers without ranges do.
  void IgnoreRanges(const std::string& pathEnd);
  // A body without end (chunked, 64 KiB pieces), until the client leaves or an hour
  // passed.
  void EndlessBody(const std::string& pathEnd);
  // The body at this many bytes per second.
  void TrickleBody(const std::string& pathEnd, int bytesPerSecond);
  // Headers, then nothing until the client leaves (at most an hour).
  void StallBody(const std::string& pathEnd);
  // 302 back to the same target, every time.
  void RedirectToItself(const std::string& pathEnd);
  void SlowBody(const std::string& pathEnd, std::chrono::milliseconds pausePerKilobyte);
  // Waits this long before answering at all.
  void DelayAnswer(const std::string& pathEnd, std::chrono::milliseconds delay);
  void ClearFaults();

 private:
  void Handle(const httplib::Request& request, httplib::Response& response);
  bool Matches(const std::string& rule, const std::string& path) const;
  std::string FileFor(const std::string& path) const;

  const std::string m_releaseFolder;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
  std::string m_host;

  // Guards the records and the fault rules: written by tests, read by request threads.
  mutable std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
  std::map<std::string, int> m_statusFaults;
  std::string m_user, m_password;
  bool m_demandCredentials = false;
  struct Cut {
    std::size_t bytes;
    int times;
  };
  std::map<std::string, Cut> m_cutFaults;
  std::map<std::string, std::pair<int, int>> m_failFirst;  // status, answers left
  std::map<std::string, bool> m_ignoreRanges, m_endless, m_stall, m_redirect;
  std::map<std::string, int> m_trickle;
  bool m_stopping = false;
  std::map<std::string, std::chrono::milliseconds> m_slowFaults;
  std::map<std::string, std::chrono::milliseconds> m_delayFaults;
};

}  // namespace zentu_tools
