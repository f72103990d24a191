// The OS's HTTP client in the shape the system uses it: a session (user agent and
// proxy), a connection to one server, and requests on it that are sent, answered with
// a status, given server or proxy credentials and sent again, and read as a stream.
// Windows: WinINet. Linux: libcurl (a multi handle per session keeps the connections).
//
// A session and everything made from it belong to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// How long a request may wait for the network; zero keeps the OS's own (Linux: 60 s to
// connect; a transfer that moves no byte for 120 s fails).
struct HttpTimeouts {
  std::chrono::milliseconds connect{0};
  std::chrono::milliseconds send{0};     // for each piece of the request to go out
  std::chrono::milliseconds receive{0};  // for the answer, and then each piece of it, to come
};

struct HttpSessionOptions {
  std::string userAgent;  // empty: the session names none, so a request may add its own
  // The proxy in the OS's notation: empty for the system's preconfigured settings
  // (Linux: the http_proxy/all_proxy/no_proxy environment), "SOCKS=host:port" for a
  // SOCKS4 proxy, "HTTP=HTTP://host:port" for an HTTP proxy.
  std::string proxy;
  HttpTimeouts timeouts;  // for every request of the session
  // Asked on the request's thread while a request waits for the network: true breaks it
  // off as failed. Linux asks at least every 100 ms; Windows before each WinINet call
  // (a call under way ends only by its time-outs).
  std::function<bool()> abandon;
};

// Bounds of one request, enforced while it runs. Without them a request keeps the
// OS's own (Linux: a connect time-out of 60 s, a stall of 120 s, curl's redirects).
struct HttpLimits {
  std::chrono::milliseconds connectTimeout{15000};
  // The transfer ends when it brings fewer than lowSpeedBytesPerSecond on average
  // during lowSpeedTime: a trickle as well as a stall (no byte at all).
  std::uint32_t lowSpeedBytesPerSecond = 1024;
  std::chrono::milliseconds lowSpeedTime{30000};
  int maxRedirects = 5;
};

// Why a send or a read failed.
enum class HttpFailure {
  None,
  Connect,           // no connection: refused, unreachable, name not resolved
  ConnectTimedOut,   // no connection within the connect time-out
  TooSlow,           // below the low-speed limit (a stall included)
  TooManyRedirects,  // more redirects than the limit
  Broken,            // the connection broke or the answer was cut short
  Refused,           // the body's consumer refused the data
};
const char* DescribeHttpFailure(HttpFailure failure);

class HttpConnection;
class HttpRequest;

class HttpSession {
 public:
  // Null when the OS refuses.
  static std::unique_ptr<HttpSession> Create(const HttpSessionOptions& options);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  const HttpSessionOptions& Options() const { return m_options; }

  // Shared with the requests made from it, which may outlive the session object.
  struct Impl;
  const std::shared_ptr<Impl>& impl() { return m_impl; }

 private:
  HttpSession(HttpSessionOptions options, std::shared_ptr<Impl> impl);
  HttpSessionOptions m_options;
  std::shared_ptr<Impl> m_impl;
};

class HttpConnection {
 public:
  // Port 0 is the protocol's default. Null when the OS refuses. The session must
  // outlive the connection.
  static std::unique_ptr<HttpConnection> Open(HttpSession& session, const std::string& host, std::uint16_t port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  const std::string& Host() const { return m_host; }
  std::uint16_t Port() const { return m_port; }

  // Shared with the requests made on it, which may outlive the connection object.
  struct Impl;
  const std::shared_ptr<Impl>& impl() { return m_impl; }
  HttpSession& Session() { return m_session; }

 private:
  HttpConnection(HttpSession& session, std::string host, std::uint16_t port, std::shared_ptr<Impl> impl);
  HttpSession& m_session;
  std::string m_host;
  std::uint16_t m_port;
  std::shared_ptr<Impl> m_impl;
};

class HttpRequest {
 public:
  // A GET of an object path (with its query) on the connection, fetched from the
  // server, not from or into a cache. Null when the request cannot be opened. The
  // request keeps what it needs of the connection and the session.
  static std::unique_ptr<HttpRequest> OpenGet(HttpConnection& connection, const std::string& objectPath);
  // A POST of a body that the caller streams with SendWithBody. Redirects are not
  // followed: the answer to an upload is the server's own.
  static std::unique_ptr<HttpRequest> OpenPost(HttpConnection& connection, const std::string& objectPath);
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // One header line ("Name: value", optionally ending in CR LF), added only when the
  // request has no header of that name yet.
  void AddHeaderIfNew(const std::string& line);
  // Credentials for the next send: the server's (after a 401) or the proxy's (after a 407).
  void SetServerCredentials(const std::string& user, const std::string& password);
  void SetProxyCredentials(const std::string& user, const std::string& password);

  // Bounds for the next send and the body read after it.
  void SetLimits(const HttpLimits& limits);

  // Sends the request (again, when called again) and waits for the answer's status.
  // False when no answer came: the connection failed or broke.
  bool Send();
  // Fills up to capacity bytes of a request body: the count, 0 at the body's end, -1
  // to break the transfer off.
  using BodySource = std::function<long(void* buffer, std::size_t capacity)>;
  // Sends the request with a body of exactly length bytes, announced up front and
  // pulled from source piece by piece as the transfer goes (never held whole), then
  // waits for the answer's status. False when no answer came; a source that breaks off
  // or ends before length bytes breaks the transfer.
  bool SendWithBody(std::uint64_t length, const BodySource& source);
  int StatusCode() const;
  // Up to size bytes of the body: the count, 0 at its end, -1 when the transfer broke.
  long Read(void* buffer, std::size_t size);
  // Hands the rest of the body to sink piece by piece as it arrives, without copying it
  // through a buffer of ours. True at the body's end; false when the transfer broke or
  // sink returned false.
  using BodySink = std::function<bool(const char* data, std::size_t size)>;
  bool ReadBody(const BodySink& sink);
  // A header of the final answer by name (any case); empty when it has none.
  std::string ResponseHeader(const std::string& name) const;
  // Why the last Send, Read or ReadBody failed (None after a success).
  HttpFailure LastFailure() const;

  struct Impl;

 private:
  explicit HttpRequest(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// Readies the process-wide state of the OS's HTTP client (Linux: libcurl and its TLS
// library, which clean up when the process exits; Windows: nothing). Sessions do it
// themselves; a library calls it first when its own clean-up at exit must run before
// that of the HTTP client, as clean-up runs in the reverse order of readiness.
void PrepareHttpClient();

// The object path as both backends put it on the request line, before the ANSI code
// page: a "/" in front when it has none, blanks as "%20" (as WinINet escapes them),
// every other control character percent-encoded too (WinINet would send CR LF raw and
// split the request), and everything else as given: "#", "%", "&" and non-ASCII text
// included. WinINet converts the text to the ANSI code page itself; the Linux backend
// converts it with the text module (platform::text::AnsiCodePage).
std::string RequestTargetText(const std::string& objectPath);

// The target that a redirect's Location leads to when it is a path relative to the
// request's target ("next", "?page=2", "../up"): resolved against that target as it was
// sent, its dot segments removed and any fragment dropped, as a browser resolves it.
// Nullopt for a Location with a scheme, a server or an absolute path: a URL of its own.
std::optional<std::string> TargetOfRelativeLocation(const std::string& target, const std::string& location);

// The proxy URL that a session's proxy notation stands for on Linux ("" for the
// environment's settings), e.g. "HTTP=HTTP://10.0.0.1:8080" -> "http://10.0.0.1:8080".
std::string ProxyUrlFromNotation(const std::string& notation);

}  // namespace platform
