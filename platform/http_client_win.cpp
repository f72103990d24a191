// Windows backend of the HTTP client: WinINet. The session is InternetOpenW with the
// preconfigured or a named proxy, the connection InternetConnectW, a request
// HttpOpenRequestW with reload and no cache write; credentials go in as the request's
// user name/password options before it is sent again.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cwchar>
#include <memory>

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

struct HttpRequest::Impl : InternetHandle {
  std::shared_ptr<HttpConnection::Impl> connection;
  std::function<bool()> abandon;  // the session's; may be empty
  bool sent = false;
  int status = 0;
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
  HttpAddRequestHeadersW(m_impl->handle, Wide(line).c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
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
}

void HttpRequest::SetProxyCredentials(const std::string& user, const std::string& password) {
  SetCredentials(m_impl->handle, INTERNET_OPTION_PROXY_USERNAME, INTERNET_OPTION_PROXY_PASSWORD, user, password);
}

bool HttpRequest::Send() {
  Impl& r = *m_impl;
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
  if (r.abandon && r.abandon()) return false;
  if (!HttpSendRequestW(r.handle, nullptr, 0, nullptr, 0)) return false;
  return r.ReadAnswer();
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
  DWORD read = 0;
  if (!InternetReadFile(r.handle, buffer, static_cast<DWORD>(size), &read)) return -1;
  r.received += read;
  if (read == 0 && r.lengthKnown && r.received < r.announced) return -1;  // cut short
  return static_cast<long>(read);
}

}  // namespace platform
