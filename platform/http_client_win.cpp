// Windows backend of the HTTP client: WinINet. The session is InternetOpenW with the
// preconfigured or a named proxy, the connection InternetConnectW, a request
// HttpOpenRequestW with reload and no cache write; credentials go in as the request's
// user name/password options before it is sent again.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <memory>
#include <optional>
#include <vector>

#include "platform/http_client.h"
#include "platform/win_text.h"

namespace platform {
namespace {

constexpr DWORD_PTR kContext = 1;

// Closes a WinINet handle when the last owner lets go.
struct InternetHandle {
  HINTERNET handle = nullptr;
  ~InternetHandle() {
    if (handle) InternetCloseHandle(handle);
  }
};

}  // namespace

struct HttpSession::Impl : InternetHandle {};

struct HttpConnection::Impl : InternetHandle {
  std::shared_ptr<HttpSession::Impl> session;  // the parent handle stays open
};

HttpFailure FailureOfError(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_NAME_NOT_RESOLVED: return HttpFailure::Connect;
    case ERROR_INTERNET_TIMEOUT: return HttpFailure::ConnectTimedOut;
    default: return HttpFailure::Broken;
  }
}

struct HttpRequest::Impl : InternetHandle {
  std::shared_ptr<HttpConnection::Impl> connection;
  std::function<bool()> abandon;  // the session's; may be empty
  bool sent = false;
  int status = 0;
  HttpFailure failure = HttpFailure::None;
  std::optional<HttpLimits> limits;
  // What a redirect followed here needs to send the request again: WinINet follows
  // redirects without end, so a request with limits follows them itself.
  std::wstring target;
  std::vector<std::wstring> headers;
  std::string serverUser, serverPassword, proxyUser, proxyPassword;
  bool serverCredentials = false, proxyCredentials = false;
  std::shared_ptr<HttpConnection::Impl> redirected;  // another server's connection
  std::chrono::steady_clock::time_point lastData{};  // a stall is told from a cut by it
  // The low-speed window: WinINet has no such limit, so reads count their bytes.
  std::chrono::steady_clock::time_point windowStart{};
  std::uint64_t windowBytes = 0;

  // A read that failed: a stall when nothing came for the low-speed window (Wine
  // reports a receive time-out as 12030 too, like a cut connection), else broken.
  HttpFailure FailureOfRead(DWORD error) const {
    if (error == ERROR_INTERNET_TIMEOUT) return HttpFailure::TooSlow;
    if (limits && std::chrono::steady_clock::now() - lastData >= limits->lowSpeedTime * 9 / 10) return HttpFailure::TooSlow;
    return HttpFailure::Broken;
  }

  // False (and the failure set) when the transfer fell below the low-speed limit.
  bool CountForLowSpeed(DWORD bytes) {
    if (!limits) return true;
    const auto now = std::chrono::steady_clock::now();
    if (windowStart == std::chrono::steady_clock::time_point{}) windowStart = now;
    windowBytes += bytes;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart);
    if (elapsed < limits->lowSpeedTime) return true;
    const std::uint64_t wanted = static_cast<std::uint64_t>(limits->lowSpeedBytesPerSecond) *
                                 static_cast<std::uint64_t>(elapsed.count()) / 1000;
    if (windowBytes < wanted) {
      failure = HttpFailure::TooSlow;
      return false;
    }
    windowStart = now;
    windowBytes = 0;
    return true;
  }
  // WinINet ends a body that the connection cut short like a whole one: the announced
  // length tells them apart.
  bool lengthKnown = false;
  std::uint64_t announced = 0;
  std::uint64_t received = 0;

  // Reads the answer's status and announced length; false when there is no answer.
  bool ReadAnswer() {
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!HttpQueryInfoW(handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr)) return false;
    status = static_cast<int>(code);
    wchar_t length[32];
    DWORD lengthSize = sizeof length;
    lengthKnown = HttpQueryInfoW(handle, HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr) != FALSE;
    announced = lengthKnown ? std::wcstoull(length, nullptr, 10) : 0;
    received = 0;
    return true;
  }
};

namespace {

// On the session for the connection's time-out, and again on each request: Wine's
// requests do not take the send and receive time-outs from their session.
void SetTimeouts(HINTERNET handle, const HttpTimeouts& timeouts) {
  const auto set = [handle](DWORD option, std::chrono::milliseconds value) {
    if (value.count() <= 0) return;
    DWORD milliseconds = static_cast<DWORD>(value.count());
    InternetSetOptionW(handle, option, &milliseconds, sizeof milliseconds);
  };
  set(INTERNET_OPTION_CONNECT_TIMEOUT, timeouts.connect);
  set(INTERNET_OPTION_SEND_TIMEOUT, timeouts.send);
  set(INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.receive);
}

}  // namespace

void PrepareHttpClient() {}

std::unique_ptr<HttpSession> HttpSession::Create(const HttpSessionOptions& options) {
  auto impl = std::make_shared<Impl>();
  const std::wstring agent = Wide(options.userAgent);
  const std::wstring proxy = Wide(options.proxy);
  // No agent at all (not an empty one), so that a request's own User-Agent header counts.
  const wchar_t* agentName = options.userAgent.empty() ? nullptr : agent.c_str();
  impl->handle = options.proxy.empty()
                     ? InternetOpenW(agentName, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)
                     : InternetOpenW(agentName, INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr, 0);
  if (!impl->handle) return nullptr;
  SetTimeouts(impl->handle, options.timeouts);
  return std::unique_ptr<HttpSession>(new HttpSession(options, std::move(impl)));
}

std::unique_ptr<HttpConnection> HttpConnection::Open(HttpSession& session, const std::string& host,
                                                     std::uint16_t port) {
  if (host.empty()) return nullptr;
  auto impl = std::make_shared<Impl>();
  impl->session = session.impl();
  impl->handle = InternetConnectW(session.impl()->handle, Wide(host).c_str(),
                                  port == 0 ? INTERNET_DEFAULT_HTTP_PORT : port, nullptr, nullptr,
                                  INTERNET_SERVICE_HTTP, 0, kContext);
  if (!impl->handle) return nullptr;
  return std::unique_ptr<HttpConnection>(new HttpConnection(session, host, port, std::move(impl)));
}

HttpRequest::HttpRequest(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HttpRequest::~HttpRequest() = default;

std::unique_ptr<HttpRequest> HttpRequest::OpenGet(HttpConnection& connection, const std::string& objectPath) {
  auto impl = std::make_unique<Impl>();
  impl->connection = connection.impl();
  impl->target = Wide(RequestTargetText(objectPath));
  impl->abandon = connection.Session().Options().abandon;
  impl->handle = HttpOpenRequestW(connection.impl()->handle, L"GET", Wide(RequestTargetText(objectPath)).c_str(), nullptr, nullptr,
                                  nullptr, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, kContext);
  if (!impl->handle) return nullptr;
  SetTimeouts(impl->handle, connection.Session().Options().timeouts);
  return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(impl)));
}

std::unique_ptr<HttpRequest> HttpRequest::OpenPost(HttpConnection& connection, const std::string& objectPath) {
  auto impl = std::make_unique<Impl>();
  impl->connection = connection.impl();
  impl->abandon = connection.Session().Options().abandon;
  impl->handle = HttpOpenRequestW(connection.impl()->handle, L"POST", Wide(RequestTargetText(objectPath)).c_str(), nullptr, nullptr,
                                  nullptr, INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_AUTO_REDIRECT, kContext);
  if (!impl->handle) return nullptr;
  SetTimeouts(impl->handle, connection.Session().Options().timeouts);
  return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(impl)));
}

void HttpRequest::AddHeaderIfNew(const std::string& line) {
  m_impl->headers.push_back(Wide(line));
  HttpAddRequestHeadersW(m_impl->handle, m_impl->headers.back().c_str(), static_cast<DWORD>(-1),
                         HTTP_ADDREQ_FLAG_ADD_IF_NEW);
}

namespace {

// A pair of credential options; lengths in characters plus one, as the system's
// callers pass them.
void SetCredentials(HINTERNET request, DWORD userOption, DWORD passwordOption, const std::string& user,
                    const std::string& password) {
  const std::wstring wideUser = Wide(user), widePassword = Wide(password);
  InternetSetOptionW(request, userOption, const_cast<wchar_t*>(wideUser.c_str()), static_cast<DWORD>(wideUser.size() + 1));
  InternetSetOptionW(request, passwordOption, const_cast<wchar_t*>(widePassword.c_str()),
                     static_cast<DWORD>(widePassword.size() + 1));
}

}  // namespace

void HttpRequest::SetServerCredentials(const std::string& user, const std::string& password) {
  SetCredentials(m_impl->handle, INTERNET_OPTION_USERNAME, INTERNET_OPTION_PASSWORD, user, password);
  m_impl->serverUser = user;
  m_impl->serverPassword = password;
  m_impl->serverCredentials = true;
}

void HttpRequest::SetProxyCredentials(const std::string& user, const std::string& password) {
  SetCredentials(m_impl->handle, INTERNET_OPTION_PROXY_USERNAME, INTERNET_OPTION_PROXY_PASSWORD, user, password);
  m_impl->proxyUser = user;
  m_impl->proxyPassword = password;
  m_impl->proxyCredentials = true;
}

namespace {

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

DWORD GetFlags(bool followsRedirects) {
  return INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | (followsRedirects ? 0 : INTERNET_FLAG_NO_AUTO_REDIRECT);
}

void ApplyLimits(HINTERNET handle, const HttpLimits& limits) {
  DWORD connect = static_cast<DWORD>(limits.connectTimeout.count());
  // A stall ends a read after the low-speed window; slower trickles are counted by Read.
  DWORD receive = static_cast<DWORD>(limits.lowSpeedTime.count());
  InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
  InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &receive, sizeof receive);
  InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
}

std::wstring QueryText(HINTERNET handle, DWORD what) {
  std::wstring buffer(1024, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (!HttpQueryInfoW(handle, what, buffer.data(), &size, nullptr)) return {};
  buffer.resize(size / sizeof(wchar_t));
  return buffer;
}

// The request opened anew on the server a Location names ("/path" on this one,
// "http://host[:port]/path" on any), with its headers, limits and credentials. False
// for a Location this does not follow.
bool Reopen(HttpRequest::Impl& r, const std::wstring& location) {
  HINTERNET connection = r.redirected ? r.redirected->handle : r.connection->handle;
  std::wstring target = location;
  bool sameServer = true;
  if (location.size() > 7 && _wcsnicmp(location.c_str(), L"http://", 7) == 0) {
    const std::size_t slash = location.find(L'/', 7);
    const std::wstring authority = location.substr(7, slash == std::wstring::npos ? std::wstring::npos : slash - 7);
    target = slash == std::wstring::npos ? L"/" : location.substr(slash);
    const std::size_t colon = authority.rfind(L':');
    const std::wstring host = authority.substr(0, colon);
    const INTERNET_PORT port =
        colon == std::wstring::npos ? INTERNET_DEFAULT_HTTP_PORT : static_cast<INTERNET_PORT>(std::wcstoul(authority.c_str() + colon + 1, nullptr, 10));
    auto next = std::make_shared<HttpConnection::Impl>();
    next->session = r.connection->session;
    next->handle = InternetConnectW(r.connection->session->handle, host.c_str(), port, nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, kContext);
    if (!next->handle) return false;
    r.redirected = std::move(next);
    connection = r.redirected->handle;
    sameServer = false;
  } else if (location.empty() || location.front() != L'/') {
    return false;
  }
  HINTERNET request = HttpOpenRequestW(connection, L"GET", target.c_str(), nullptr, nullptr, nullptr, GetFlags(false), kContext);
  if (!request) return false;
  InternetCloseHandle(r.handle);
  r.handle = request;
  r.target = target;
  for (const std::wstring& header : r.headers)
    HttpAddRequestHeadersW(request, header.c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
  if (r.limits) ApplyLimits(request, *r.limits);
  // The server's credentials go only to the server they were given for.
  if (r.serverCredentials && sameServer)
    SetCredentials(request, INTERNET_OPTION_USERNAME, INTERNET_OPTION_PASSWORD, r.serverUser, r.serverPassword);
  if (r.proxyCredentials)
    SetCredentials(request, INTERNET_OPTION_PROXY_USERNAME, INTERNET_OPTION_PROXY_PASSWORD, r.proxyUser, r.proxyPassword);
  r.sent = false;
  return true;
}

bool SendOnce(HttpRequest::Impl& r) {
  if (r.sent) {
    // The refused answer's body is read away first, so that the connection can carry
    // the request again.
    char discard[4096];
    DWORD read = 0;
    while (InternetReadFile(r.handle, discard, sizeof discard, &read) && read > 0) {
    }
  }
  r.sent = true;
  r.status = 0;
  r.failure = HttpFailure::None;
  if (r.abandon && r.abandon()) return false;
  const auto started = std::chrono::steady_clock::now();
  if (!HttpSendRequestW(r.handle, nullptr, 0, nullptr, 0)) {
    const DWORD error = GetLastError();
    r.failure = FailureOfError(error);
    // The same codes for a connect that timed out and an answer that never came: a
    // wait as long as the low-speed window was the answer's (the connect's is shorter).
    if (r.limits && (error == ERROR_INTERNET_TIMEOUT || error == ERROR_INTERNET_CONNECTION_ABORTED) &&
        std::chrono::steady_clock::now() - started >= r.limits->lowSpeedTime * 9 / 10)
      r.failure = HttpFailure::TooSlow;
    return false;
  }
  r.windowStart = {};
  r.windowBytes = 0;
  r.lastData = std::chrono::steady_clock::now();
  if (!r.ReadAnswer()) {
    r.failure = HttpFailure::Broken;
    return false;
  }
  return true;
}

}  // namespace

bool HttpRequest::Send() {
  Impl& r = *m_impl;
  for (int redirects = 0;; ++redirects) {
    if (!SendOnce(r)) return false;
    if (!r.limits || !IsRedirect(r.status)) return true;
    const std::wstring location = QueryText(r.handle, HTTP_QUERY_LOCATION);
    if (location.empty()) return true;
    if (redirects == r.limits->maxRedirects) {
      r.failure = HttpFailure::TooManyRedirects;
      return false;
    }
    if (!Reopen(r, location)) return true;  // the answer stands as it is
  }
}

void HttpRequest::SetLimits(const HttpLimits& limits) {
  Impl& r = *m_impl;
  r.limits = limits;
  if (!r.target.empty() && !r.sent) {
    // Opened anew without WinINet's own redirects, which have no end.
    HINTERNET request = HttpOpenRequestW(r.connection->handle, L"GET", r.target.c_str(), nullptr, nullptr, nullptr,
                                         GetFlags(false), kContext);
    if (request) {
      InternetCloseHandle(r.handle);
      r.handle = request;
      for (const std::wstring& header : r.headers)
        HttpAddRequestHeadersW(request, header.c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    }
  }
  ApplyLimits(r.handle, limits);
}

bool HttpRequest::SendWithBody(std::uint64_t length, const BodySource& source) {
  Impl& r = *m_impl;
  r.status = 0;
  if (r.abandon && r.abandon()) return false;
  if (length > 0xFFFFFFFFu) return false;  // the announced total is 32 bits wide here
  INTERNET_BUFFERSW buffers{};
  buffers.dwStructSize = sizeof buffers;
  buffers.dwBufferTotal = static_cast<DWORD>(length);
  if (!HttpSendRequestExW(r.handle, &buffers, nullptr, HSR_INITIATE | HSR_SYNC, kContext)) return false;
  constexpr std::size_t kPiece = 0x10000;
  auto piece = std::make_unique<char[]>(kPiece);
  std::uint64_t sent = 0;
  while (sent < length) {
    const long n = source(piece.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - sent)));
    if (n <= 0) return false;  // closing the handle breaks the request off
    DWORD written = 0;
    if (!InternetWriteFile(r.handle, piece.get(), static_cast<DWORD>(n), &written) || written != static_cast<DWORD>(n))
      return false;
    sent += static_cast<std::uint64_t>(n);
  }
  if (!HttpEndRequestW(r.handle, nullptr, HSR_INITIATE | HSR_SYNC, kContext)) return false;
  r.sent = true;
  return r.ReadAnswer();
}

int HttpRequest::StatusCode() const { return m_impl->status; }

long HttpRequest::Read(void* buffer, std::size_t size) {
  Impl& r = *m_impl;
  if (r.abandon && r.abandon()) return -1;
  DWORD want = static_cast<DWORD>(size);
  if (r.limits) {
    // Only what has arrived, so that a trickle returns piece by piece and is counted.
    DWORD available = 0;
    if (!InternetQueryDataAvailable(r.handle, &available, 0, 0)) {
      r.failure = r.FailureOfRead(GetLastError());
      return -1;
    }
    // Nothing buffered is the end or a pause between pieces (Wine at a chunk's
    // boundary): a small read then, not one that waits for a whole buffer.
    constexpr DWORD kSmallRead = 16 * 1024;
    want = std::min<DWORD>(want, available > 0 ? available : kSmallRead);
  }
  DWORD read = 0;
  if (!InternetReadFile(r.handle, buffer, want, &read)) {
    r.failure = r.FailureOfRead(GetLastError());
    return -1;
  }
  if (read > 0) r.lastData = std::chrono::steady_clock::now();
  r.received += read;
  if (read == 0 && r.lengthKnown && r.received < r.announced) {  // cut short
    r.failure = HttpFailure::Broken;
    return -1;
  }
  if (!r.CountForLowSpeed(read)) return -1;
  return static_cast<long>(read);
}

bool HttpRequest::ReadBody(const BodySink& sink) {
  constexpr std::size_t kPiece = 256 * 1024;
  std::vector<char> piece(kPiece);
  for (;;) {
    const long n = Read(piece.data(), piece.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!sink(piece.data(), static_cast<std::size_t>(n))) {
      m_impl->failure = HttpFailure::Refused;
      return false;
    }
  }
}

std::string HttpRequest::ResponseHeader(const std::string& name) const {
  // HTTP_QUERY_CUSTOM takes the name in the buffer and gives the value back there.
  std::wstring buffer = Wide(name);
  buffer.resize(std::max<std::size_t>(buffer.size() + 1, 256));
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (!HttpQueryInfoW(m_impl->handle, HTTP_QUERY_CUSTOM, buffer.data(), &size, nullptr)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    std::wstring bigger = Wide(name);
    bigger.resize(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(bigger.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(m_impl->handle, HTTP_QUERY_CUSTOM, bigger.data(), &size, nullptr)) return {};
    buffer = std::move(bigger);
  }
  buffer.resize(size / sizeof(wchar_t));
  return Narrow(buffer);
}

HttpFailure HttpRequest::LastFailure() const { return m_impl->failure; }

}  // namespace platform
