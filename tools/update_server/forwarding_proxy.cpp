#include "tools/update_server/forwarding_proxy.h"

#include <httplib.h>

#include <algorithm>
#include <filesystem>

#include "platform/filesystem.h"
#include "tools/update_server/reference_update_server.h"

namespace zentu_tools {
namespace {

// The file below folder that a request path names, "" when it names none or climbs out.
std::string RewriteFile(const std::string& folder, const std::string& encodedPath) {
  std::string path = httplib::detail::decode_url(encodedPath, false);
  for (char& c : path)
    if (c == '\\') c = '/';
  std::filesystem::path relative;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") relative /= platform::PathFromUtf8(part);
    start = end + 1;
  }
  if (relative.empty()) return {};
  const std::filesystem::path file = platform::PathFromUtf8(folder) / relative;
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) ? platform::PathToUtf8(file) : std::string();
}

}  // namespace

ForwardingProxy::ForwardingProxy() : m_server(std::make_unique<httplib::Server>()) {
  m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(m_mutex);
      const std::string given = request.get_header_value("Proxy-Authorization");
      m_authorizations.push_back(given);
      if (!m_expected.empty() && given != m_expected) {
        response.status = 407;
        response.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
        return;
      }
    }
    // "http://host:port/path?query": forward to host:port.
    const std::string& target = request.target;
    const std::string scheme = "http://";
    if (target.rfind(scheme, 0) != 0) {
      response.status = 400;
      return;
    }
    const auto slash = target.find('/', scheme.size());
    const std::string authority = target.substr(scheme.size(), slash - scheme.size());
    const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
    std::string rewriteFolder;
    {
      std::lock_guard lock(m_mutex);
      rewriteFolder = m_rewriteFolder;
    }
    if (!rewriteFolder.empty()) {
      const std::string file = RewriteFile(rewriteFolder, path.substr(0, path.find('?')));
      std::string bytes;
      if (!file.empty() && platform::ReadWholeFile(file, bytes)) {
        response.status = 200;
        response.set_content(bytes, "application/octet-stream");
        return;
      }
    }
    httplib::Client upstream("http://" + authority);
    httplib::Headers headers;
    for (const auto& [name, value] : request.headers)
      if (name != "Proxy-Authorization" && name != "Host" && name != "Proxy-Connection") headers.emplace(name, value);
    const auto result = upstream.Get(path.c_str(), headers);
    if (!result) {
      response.status = 502;
      return;
    }
    response.status = result->status;
    response.set_content(result->body, result->get_header_value("Content-Type").c_str());
  });
}

ForwardingProxy::~ForwardingProxy() {
  if (m_thread.joinable()) {
    m_server->stop();
    m_thread.join();
  }
}

bool ForwardingProxy::Start(int port) {
  m_port = port == 0 ? m_server->bind_to_any_port("127.0.0.1") : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (m_port <= 0) return false;
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void ForwardingProxy::DemandCredentials(const std::string& user, const std::string& password) {
  std::lock_guard lock(m_mutex);
  m_expected = "Basic " + zentu_tools::Base64(user + ":" + password);
}

void ForwardingProxy::RewriteFrom(const std::string& folder) {
  std::lock_guard lock(m_mutex);
  m_rewriteFolder = folder;
}

std::vector<std::string> ForwardingProxy::Authorizations() const {
  std::lock_guard lock(m_mutex);
  return m_authorizations;
}

}  // namespace zentu_tools
