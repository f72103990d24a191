#include "tools/statistics_server/statistics_server.h"

#include <httplib.h>

namespace zentu_tools {

StatisticsServer::StatisticsServer() = default;

StatisticsServer::~StatisticsServer() { Stop(); }

bool StatisticsServer::Start(const std::string& host, int port) {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = false;
    m_closing = false;
  }
  std::lock_guard lock(m_listenerMutex);
  m_host = host;
  return Listen(port);
}

void StatisticsServer::Stop() {
  {
    std::lock_guard lock(m_listenerMutex);
    StopListening();
  }
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_closing = true;
    ++m_generation;
  }
  m_changed.notify_all();
  JoinFinishedConnections(true);
}

bool StatisticsServer::Refuse() {
  std::lock_guard lock(m_listenerMutex);
  StopListening();
  return true;
}

bool StatisticsServer::Accept() {
  std::lock_guard lock(m_listenerMutex);
  if (m_listener >= 0) return true;
  return m_port > 0 && Listen(m_port);
}

std::string StatisticsServer::Address() const { return m_host + ":" + std::to_string(m_port); }

void StatisticsServer::AnswerWith(int status) {
  std::lock_guard lock(m_mutex);
  m_status = status;
}

void StatisticsServer::DelayAnswers(std::chrono::milliseconds delay) {
  std::lock_guard lock(m_mutex);
  m_delay = delay;
}

void StatisticsServer::NeverAnswer(bool silent) {
  {
    std::lock_guard lock(m_mutex);
    m_silent = silent;
    if (!silent) ++m_generation;
  }
  m_changed.notify_all();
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
    m_silent = false;
    ++m_generation;
  }
  m_changed.notify_all();
  Accept();
}

bool StatisticsServer::WaitToAnswer() {
  std::unique_lock lock(m_mutex);
  const std::uint64_t generation = m_generation;
  const auto released = [&] { return m_stopping || m_generation != generation; };
  if (m_silent) {
    m_changed.wait(lock, released);
    return false;
  }
  if (m_delay.count() > 0) return !m_changed.wait_for(lock, m_delay, [&] { return m_stopping; });
  return true;
}

void StatisticsServer::AttachControl(httplib::Server& control) {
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
  control.Get("/silent", [this, number](const httplib::Request& request, httplib::Response& response) {
    NeverAnswer(number(request, "on") != 0);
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
    response.set_content(text, "application/octet-stream");
  });
  control.Get("/clear", [this](const httplib::Request&, httplib::Response& response) {
    Clear();
    response.set_content("ok", "text/plain");
  });
}

}  // namespace zentu_tools
