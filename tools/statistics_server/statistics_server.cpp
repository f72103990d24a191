/*
 * Runs an httplib server that can be torn down and rebuilt on the same port while its records and
 * answer settings live on in the object. m_listenerMutex covers replacing the server and its
 * thread; m_mutex covers the records, status and delay that request threads use. Start and Accept
 * both go through Listen, Stop is Refuse, and the control handlers call the same public methods as
 * a test would. Start has to come first, since it sets the host and port that Accept reuses.
 */
#include "tools/statistics_server/statistics_server.h"

#include <httplib.h>

namespace zentu_tools {

StatisticsServer::StatisticsServer() = default;

StatisticsServer::~StatisticsServer() { Stop(); }

// Expects the caller to hold m_listenerMutex. m_port and m_server change only after a successful
// bind, so a failed attempt keeps the old port for a later Accept.
bool StatisticsServer::Listen(int port) {
  auto server = std::make_unique<httplib::Server>();
  server->set_keep_alive_max_count(1);
  server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    int status = 200;
    std::chrono::milliseconds delay{0};
    {
      // The answer is copied under the lock and the sleep comes after it, so a delayed answer
      // holds up neither other requests nor the setters.
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request.target);
      status = m_status;
      delay = m_delay;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    response.status = status;
    response.set_content(status < 400 ? "ok" : "error", "text/plain");
  });
  const int bound = port == 0 ? server->bind_to_any_port(m_host) : (server->bind_to_port(m_host, port) ? port : -1);
  if (bound <= 0) return false;
  m_port = bound;
  httplib::Server* raw = server.get();
  m_server = std::move(server);
  // The raw pointer stays valid because Refuse joins this thread before it resets m_server. The
  // wait below ensures that a following stop() finds a running loop; otherwise the join could
  // hang.
  m_thread = std::thread([raw] { raw->listen_after_bind(); });
  while (!raw->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

bool StatisticsServer::Start(const std::string& host, int port) {
  std::lock_guard lock(m_listenerMutex);
  m_host = host;
  return Listen(port);
}

bool StatisticsServer::Refuse() {
  std::lock_guard lock(m_listenerMutex);
  // A joinable thread doubles as the "listening" flag, so refusing twice, or before Start, does
  // nothing.
  if (!m_thread.joinable()) return true;
  m_server->stop();
  m_thread.join();
  m_server.reset();
  return true;
}

bool StatisticsServer::Accept() {
  std::lock_guard lock(m_listenerMutex);
  if (m_thread.joinable()) return true;
  return m_port > 0 && Listen(m_port);
}

void StatisticsServer::Stop() { Refuse(); }

std::string StatisticsServer::Address() const { return m_host + ":" + std::to_string(m_port); }

void StatisticsServer::AnswerWith(int status) {
  std::lock_guard lock(m_mutex);
  m_status = status;
}

void StatisticsServer::DelayAnswers(std::chrono::milliseconds delay) {
  std::lock_guard lock(m_mutex);
  m_delay = delay;
}

std::vector<std::string> StatisticsServer::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void StatisticsServer::Clear() {
  {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_status = 200;
    m_delay = std::chrono::milliseconds(0);
  }
  // Called after m_mutex is released: Refuse joins while holding m_listenerMutex, and that join
  // waits for handlers that need m_mutex, so holding both here could deadlock.
  Accept();
}

void StatisticsServer::AttachControl(httplib::Server& control) {
  // A missing or non-numeric parameter reads as 0, so /delay without ms removes the delay.
  const auto number = [](const httplib::Request& request, const char* name) {
    return std::atoi(request.get_param_value(name).c_str());
  };
  control.Get("/status", [this, number](const httplib::Request& request, httplib::Response& response) {
    AnswerWith(number(request, "code"));
    response.set_content("ok", "text/plain");
  });
  control.Get("/delay", [this, number](const httplib::Request& request, httplib::Response& response) {
    DelayAnswers(std::chrono::milliseconds(number(request, "ms")));
    response.set_content("ok", "text/plain");
  });
  control.Get("/refuse", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(Refuse() ? "ok" : "failed", "text/plain");
  });
  control.Get("/accept", [this](const httplib::Request&, httplib::Response& response) {
    const bool listening = Accept();
    response.status = listening ? 200 : 500;
    response.set_content(listening ? "ok" : "cannot listen again", "text/plain");
  });
  control.Get("/requests", [this](const httplib::Request&, httplib::Response& response) {
    std::string text;
    for (const std::string& target : Requests()) text += target + "\n";
    response.set_content(text, "text/plain");
  });
  control.Get("/clear", [this](const httplib::Request&, httplib::Response& response) {
    Clear();
    response.set_content("ok", "text/plain");
  });
}

}  // namespace zentu_tools
