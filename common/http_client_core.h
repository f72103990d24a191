// The HTTP client that update and quorbit each keep once per process: one session
// (user agent, proxy) and one connection, reused for every request; GET requests with
// the cache-busting parameter, the two headers, and credentials supplied on 401 and
// 407 before the same request is sent again. The two components differ only in their
// profile (user agent, cache busting, whether 404 counts as success, logging).
//
// One thread at a time uses an instance (start-up on the main thread, then one worker);
// it takes no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/proxy_settings.h"
#include "platform/http_client.h"

// What the session and the credentials are made of, read when the session is created.
struct HttpClientSettings {
  ProxySettings proxy;     // its password is never logged
  std::string serverHost;  // "host" or "host:port"
  std::string serverUserName;
  std::string serverPassword;
};

struct HttpClientProfile {
  std::string userAgent;
  bool appendCacheBusting = true;
  bool notFoundIsSuccess = false;
  std::function<HttpClientSettings()> settings;
  std::function<std::string()> cacheBustingText;  // used when appendCacheBusting
  std::function<void(const std::string&)> log;    // null: no log lines
  platform::HttpTimeouts timeouts;                // zero: the OS's own
  std::function<bool()> abandon;                  // see HttpSessionOptions
};

// What a GET may add to the plain request.
struct HttpGetOptions {
  std::vector<std::string> headers;        // extra header lines ("Range: bytes=10-")
  bool rangeNotSatisfiableIsAnswer = false;  // a 416 goes to the caller like a 206
  std::optional<platform::HttpLimits> limits;
};

class CHttpClientCore {
 public:
  explicit CHttpClientCore(HttpClientProfile profile);
  ~CHttpClientCore();  // the connection goes first, then the session
  CHttpClientCore(const CHttpClientCore&) = delete;
  CHttpClientCore& operator=(const CHttpClientCore&) = delete;

  // 1 when a connection exists afterwards. Null host: the configured server. Once a
  // session exists nothing is done: the first server stays until Reset.
  int Connect(const char* host);
  // 1 with an open request whose status is 200, 206 or 304 (and 404 when the profile
  // says so); the caller reads and drops it. 0 otherwise, with file null.
  int Get(std::unique_ptr<platform::HttpRequest>& file, const std::string& objectPath);
  int Get(std::unique_ptr<platform::HttpRequest>& file, const std::string& objectPath, const HttpGetOptions& options);
  // The status of the last Get's final answer (0 when none came) and why none came.
  int LastStatus() const { return m_lastStatus; }
  platform::HttpFailure LastFailure() const { return m_lastFailure; }
  // Whether the last Get had an answer from the server, whatever its status: false
  // when it could not be sent, the connection failed or a time-out ran out.
  bool Answered() const { return m_answered; }
  // Drops the connection and the session; the next Connect makes them afresh.
  void Reset();

  const platform::HttpSession* Session() const { return m_session.get(); }
  const platform::HttpConnection* Connection() const { return m_connection.get(); }

  // The session's proxy notation for a proxy type: "" (type 0 and unknown types),
  // "SOCKS=a:p" (1, 2) or "HTTP=HTTP://a:p" (3).
  static std::string ProxyNotation(int proxyType, const std::string& address, std::uint16_t port);
  // "&dummy=" or "?dummy=" and the text, by where the path's first "?" is.
  static std::string WithCacheBusting(const std::string& objectPath, const std::string& text);
  // "host:port" into its parts; port 0 when none is given.
  static void SplitHostPort(const std::string& text, std::string& host, std::uint16_t& port);

 private:
  void Log(const std::string& line) const;

  HttpClientProfile m_profile;
  std::unique_ptr<platform::HttpSession> m_session;
  std::unique_ptr<platform::HttpConnection> m_connection;
  HttpClientSettings m_settings;  // as read when the session was made
  int m_lastStatus = 0;
  platform::HttpFailure m_lastFailure = platform::HttpFailure::None;
  bool m_answered = false;
};
