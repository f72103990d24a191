#include "common/http_client_core.h"

#include <cstdio>

namespace {

// Each kind of credentials is offered once per request: refused again, the answer
// stands like any other status, so the exchange always ends.
constexpr int kMaxSends = 3;

}  // namespace

CHttpClientCore::CHttpClientCore(HttpClientProfile profile) : m_profile(std::move(profile)) {}

CHttpClientCore::~CHttpClientCore() { Reset(); }

// The connection was opened on the session, so it has to go before it. The copied settings stay
// until the next Connect overwrites them.
void CHttpClientCore::Reset() {
  m_connection.reset();
  m_session.reset();
}

void CHttpClientCore::Log(const std::string& line) const {
  if (m_profile.log) m_profile.log(line);
}

std::string CHttpClientCore::ProxyNotation(int proxyType, const std::string& address, std::uint16_t port) {
  switch (proxyType) {
    case 1:
    case 2: return "SOCKS=" + address + ":" + std::to_string(port);
    case 3: return "HTTP=HTTP://" + address + ":" + std::to_string(port);
    default: return {};
  }
}

std::string CHttpClientCore::WithCacheBusting(const std::string& objectPath, const std::string& text) {
  const auto question = objectPath.find('?');
  // A "?" at position 0 does not count as the start of a query, so "?x=1" gets a second "?" and
  // not "&".
  const bool hasQuery = question != std::string::npos && question != 0;
  return objectPath + (hasQuery ? "&dummy=" : "?dummy=") + text;
}

void CHttpClientCore::SplitHostPort(const std::string& text, std::string& host, std::uint16_t& port) {
  host = text;
  port = 0;
  const auto colon = text.rfind(':');
  // With two or more colons, as in "::1", or with nothing after the colon, the whole text stays
  // the host and the port stays 0.
  if (colon == std::string::npos || text.find(':') != colon || colon + 1 == text.size()) return;
  unsigned long value = 0;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    // Checking after each digit stops the value long before it could overflow; "host:70000"
    // returns here with the whole text as host and port 0.
    if (value > 65535) return;
  }
  host = text.substr(0, colon);
  port = static_cast<std::uint16_t>(value);
}

int CHttpClientCore::Connect(const char* host) {
  if (m_session) return m_connection ? 1 : 0;
  m_settings = m_profile.settings ? m_profile.settings() : HttpClientSettings{};
  const HttpClientSettings& s = m_settings;
  platform::HttpSessionOptions options;
  options.userAgent = m_profile.userAgent;
  options.proxy = ProxyNotation(s.proxy.type, s.proxy.address, s.proxy.port);
  options.timeouts = m_profile.timeouts;
  options.abandon = m_profile.abandon;
  m_session = platform::HttpSession::Create(options);
  char line[1024];
  std::snprintf(line, sizeof line, "[info]proxy-type:%d,server:%s,port:%d,user:%s", s.proxy.type,
                s.proxy.address.c_str(), s.proxy.port, s.proxy.userName.c_str());
  Log(line);
  if (m_session) {
    std::string name;
    std::uint16_t port = 0;
    SplitHostPort(host ? std::string(host) : s.serverHost, name, port);
    m_connection = platform::HttpConnection::Open(*m_session, name, port);
  }
  return m_session && m_connection ? 1 : 0;
}

int CHttpClientCore::Get(std::unique_ptr<platform::HttpRequest>& file, const std::string& objectPath) {
  return Get(file, objectPath, HttpGetOptions{});
}

int CHttpClientCore::Get(std::unique_ptr<platform::HttpRequest>& file, const std::string& objectPath,
                         const HttpGetOptions& options) {
  file.reset();
  m_lastStatus = 0;
  m_lastFailure = platform::HttpFailure::None;
  m_answered = false;
  if (!m_session || !m_connection || objectPath.empty()) return 0;
  // Sent as given: the HTTP layer escapes only what would break the request line.
  const std::string target =
      m_profile.appendCacheBusting ? WithCacheBusting(objectPath, m_profile.cacheBustingText()) : objectPath;
  auto request = platform::HttpRequest::OpenGet(*m_connection, target);
  if (!request) return 0;
  request->AddHeaderIfNew("Accept: */*\r\n");
  request->AddHeaderIfNew("Cache-Control:no-cache");
  for (const std::string& header : options.headers) request->AddHeaderIfNew(header);
  if (options.limits) request->SetLimits(*options.limits);

  bool serverCredentialsGiven = false;
  bool proxyCredentialsGiven = false;
  for (int send = 0; send < kMaxSends; ++send) {
    if (!request->Send()) {
      m_lastFailure = request->LastFailure();
      Log("[error]exception occured in get http file.");
      return 0;
    }
    m_answered = true;
    const int status = request->StatusCode();
    m_lastStatus = status;
    if (status == 200 || status == 206 || (status == 404 && m_profile.notFoundIsSuccess) ||
        (status == 416 && options.rangeNotSatisfiableIsAnswer)) {
      file = std::move(request);
      return 1;
    }
    if (status == 304) {
      Log("[info]HTTP Response Status Code:HTTP_STATUS_NOT_MODIFIED");
      file = std::move(request);
      return 1;
    }
    if (status == 401 && !serverCredentialsGiven) {
      Log("[info]HTTP_STATUS_DENIED");
      request->SetServerCredentials(m_settings.serverUserName, m_settings.serverPassword);
      serverCredentialsGiven = true;
      continue;
    }
    if (status == 407 && !proxyCredentialsGiven) {
      Log("[info]http proxy require authorization.");
      request->SetProxyCredentials(m_settings.proxy.userName, m_settings.proxy.password);
      proxyCredentialsGiven = true;
      continue;
    }
    char line[1200];
    std::snprintf(line, sizeof line, "[info]HTTP Response Status Code:%d, OBJ:%s", status, objectPath.c_str());
    Log(line);
    return 0;
  }
  return 0;
}
