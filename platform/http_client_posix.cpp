// Linux backend of the HTTP client: libcurl. A session is a multi handle (its
// connection cache keeps the server connection alive between requests); a request is
// an easy handle driven on the caller's thread. The body streams: the write callback
// pauses the transfer while the caller has not read what came, so memory stays bounded.
// The request target goes on the request line byte for byte as WinINet sends it (curl's
// URL parser would cut it at a "#" and refuse blanks), so redirects of a GET are
// followed here rather than by curl, which would send that same target again.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/http_client.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr std::size_t kPauseAbove = 256 * 1024;  // bytes buffered before the transfer pauses
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallSeconds = 120;  // a transfer without a byte for this long has failed
constexpr int kMaxRedirects = 10;    // a GET that is sent on further than this has failed
// curl's receive buffer: large pieces mean few calls per megabyte on a fast line.
constexpr long kReceiveBuffer = 256 * 1024;

bool FollowedRedirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

void InitCurlOnce() {
  // libcurl's global set-up must not run twice at once from different threads; call_once makes
  // later callers wait until the first has finished.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lower-cased so that names compare without regard to case: "Location: /x" gives "location". A
// line without a colon is returned whole.
std::string HeaderName(const std::string& line) {
  const auto colon = line.find(':');
  return text::ToLowerAscii(line.substr(0, colon == std::string::npos ? line.size() : colon));
}

std::string Trimmed(std::string value) {
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
  std::size_t start = 0;
  while (start < value.size() && value[start] == ' ') ++start;
  return value.substr(start);
}

}  // namespace

// Owned jointly by the session and its requests, so the multi handle is cleaned up after the last
// of them is gone, when no easy handle is attached any more.
struct HttpSession::Impl {
  CURLM* multi = nullptr;
  ~Impl() {
    if (multi) curl_multi_cleanup(multi);
  }
};

// Empty because the server connections live in the multi handle's cache, not in an object of their
// own.
struct HttpConnection::Impl {};

struct HttpRequest::Impl {
  std::shared_ptr<HttpSession::Impl> session;  // keeps the multi handle alive
  std::string host;
  std::uint16_t port = 0;
  std::string userAgent;
  std::string proxy;
  std::string target;       // the request line's target, in the ANSI code page
  std::string redirectUrl;  // where a followed redirect leads; empty for the first send
  // The target a redirect relative to the first one leads to, on the same server; empty
  // for the first send.
  std::string redirectTarget;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::vector<std::string> headers;
  std::string serverUser, serverPassword, proxyUser, proxyPassword;
  bool serverCredentials = false;
  bool proxyCredentials = false;
  bool post = false;
  std::optional<HttpLimits> limits;
  HttpTimeouts timeouts;           // the session's
  std::function<bool()> abandon;  // the session's; may be empty

  // The body of a POST, for one send.
  std::uint64_t bodyLength = 0;
  std::uint64_t bodySent = 0;
  // Borrowed from the caller of SendWithBody, not copied.
  const BodySource* source = nullptr;

  // Transfer state, reset by every send.
  bool added = false;
  bool headersDone = false;
  bool done = false;
  bool paused = false;
  CURLcode result = CURLE_OK;
  HttpFailure failure = HttpFailure::None;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> responseHeaders;  // of the latest answer
  const BodySink* sink = nullptr;  // while ReadBody runs: the body goes straight there
  bool sinkRefused = false;
  std::uint64_t sunk = 0;  // bytes handed to the sink: progress for Drive
  std::string body;          // received, not yet read
  std::size_t bodyRead = 0;  // bytes of body already handed out
  // Bytes moved either way: a transfer whose count stays still past its time-out fails.
  std::uint64_t moved = 0;
  std::uint64_t movedBefore = 0;
  bool requestSent = false;  // the request line and headers went out: connected
  std::chrono::steady_clock::time_point stillSince;

  ~Impl() {
    if (easy) {
      // An easy handle must leave the multi handle before it is cleaned up. The session member is
      // destroyed after this body has run, so the multi handle still exists here.
      if (added) curl_multi_remove_handle(Multi(), easy);
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headerList);
  }

  CURLM* Multi() { return session->multi; }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    impl->moved += size * count;
    const std::string line(data, size * count);
    const bool statusLine = line.rfind("HTTP/", 0) == 0;
    if (statusLine) impl->responseHeaders.clear();
    const auto colon = line.find(':');
    if (colon != std::string::npos && !statusLine)
      impl->responseHeaders.emplace_back(HeaderName(line), Trimmed(line.substr(colon + 1)));
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &code);
      // 1xx answers are not the final answer (redirects are followed by Send).
      if (code >= 200) {
        impl->status = static_cast<int>(code);
        impl->headersDone = true;
      }
    }
    return size * count;
  }

  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const std::uint64_t remaining = impl->bodyLength - impl->bodySent;
    if (remaining == 0) return 0;
    const long n = (*impl->source)(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size * count, remaining)));
    // A source that ends early would leave the server waiting for the rest.
    if (n <= 0) return CURL_READFUNC_ABORT;
    impl->bodySent += static_cast<std::uint64_t>(n);
    impl->moved += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (impl->sink && impl->bodyRead == impl->body.size()) {
      if ((*impl->sink)(data, size * count)) {
        impl->sunk += size * count;
        impl->moved += size * count;
        return size * count;
      }
      impl->sinkRefused = true;
      return 0;  // breaks the transfer off
    }
    if (impl->body.size() - impl->bodyRead >= kPauseAbove) {
      impl->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (impl->bodyRead == impl->body.size()) {
      impl->body.clear();
      impl->bodyRead = 0;
    }
    impl->body.append(data, size * count);
    impl->moved += size * count;
    return size * count;
  }

  // Ends the transfer as failed; its connection is closed, never reused.
  void BreakOff(CURLcode code) {
    if (added) curl_multi_remove_handle(Multi(), easy);
    added = false;
    done = true;
    result = code;
    failure = FailureOf(code);
  }

  // The silence a transfer may keep before it has failed: until the request went out
  // the connection may take its own time-out too.
  std::chrono::milliseconds AllowedSilence() const {
    const bool sending = post && bodySent < bodyLength;
    const std::chrono::milliseconds limit = sending ? timeouts.send : timeouts.receive;
    if (requestSent) return limit;
    return limit + (timeouts.connect.count() > 0 ? timeouts.connect : std::chrono::seconds(kConnectTimeoutSeconds));
  }

  // The time-outs and the caller's abandon, between two rounds of work.
  bool Overdue() {
    if (abandon && abandon()) {
      BreakOff(CURLE_ABORTED_BY_CALLBACK);
      return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!requestSent) {
      long requestSize = 0;
      requestSent = curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestSize) == CURLE_OK && requestSize > 0;
      if (requestSent) stillSince = now;
    }
    if (moved != movedBefore || paused) {
      movedBefore = moved;
      stillSince = now;
      return false;
    }
    const bool sending = post && bodySent < bodyLength;
    if ((sending ? timeouts.send : timeouts.receive).count() > 0 && now - stillSince > AllowedSilence()) {
      BreakOff(CURLE_OPERATION_TIMEDOUT);
      return true;
    }
    return false;
  }

  // One round of work on the transfer. Only when it made no progress does it wait (up
  // to 100 ms) for the network, so that the caller sees every byte as soon as it came.
  void Drive() {
    if (Overdue()) return;
    const std::size_t bodyBefore = body.size() - bodyRead;
    const std::uint64_t sunkBefore = sunk;
    const bool headersBefore = headersDone;
    int running = 0;
    curl_multi_perform(Multi(), &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi(), &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        done = true;
        result = message->data.result;
        failure = FailureOf(result);
      }
    }
    const bool progressed =
        done || headersDone != headersBefore || body.size() - bodyRead != bodyBefore || sunk != sunkBefore;
    if (!progressed) curl_multi_poll(Multi(), nullptr, 0, 100, nullptr);
  }

  HttpFailure FailureOf(CURLcode code) const {
    switch (code) {
      case CURLE_OK: return HttpFailure::None;
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::Connect;
      case CURLE_OPERATION_TIMEDOUT: {
        // The same code for both time-outs: a request that never went out timed out
        // connecting. (The connect time says nothing on a reused connection.)
        long requestSize = 0;
        curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestSize);
        return requestSize == 0 ? HttpFailure::ConnectTimedOut : HttpFailure::TooSlow;
      }
      case CURLE_WRITE_ERROR: return sinkRefused ? HttpFailure::Refused : HttpFailure::Broken;
      default: return HttpFailure::Broken;
    }
  }

  std::string Origin() const {
    std::string origin = "http://" + host;
    if (port != 0) origin += ":" + std::to_string(port);
    return origin;
  }

  void Configure() {
    const std::string origin = Origin();
    if (redirectUrl.empty()) {
      curl_easy_setopt(easy, CURLOPT_URL, (origin + "/").c_str());
      // An HTTP proxy is given the absolute form, as for any other request through it.
      const bool httpProxy = proxy.rfind("http://", 0) == 0;
      const std::string& sent = redirectTarget.empty() ? target : redirectTarget;
      curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, ((httpProxy ? origin : std::string()) + sent).c_str());
    } else {
      // The server's own Location, resolved by curl: it is the server's to spell.
      curl_easy_setopt(easy, CURLOPT_URL, redirectUrl.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    if (limits) {
      // The request's own bounds (the updater's) over the session's time-outs.
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits->connectTimeout.count()));
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                       static_cast<long>(std::max<std::uint32_t>(1, limits->lowSpeedBytesPerSecond)));
      // curl counts the window in whole seconds.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>(std::max<long long>(1, (limits->lowSpeedTime.count() + 999) / 1000)));
    } else {
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       timeouts.connect.count() > 0 ? static_cast<long>(timeouts.connect.count())
                                                    : kConnectTimeoutSeconds * 1000);
    }
    // Without time-outs or limits of the caller's, curl's own stall rule; with
    // time-outs, Overdue's.
    if (!limits && (timeouts.send.count() <= 0 || timeouts.receive.count() <= 0)) {
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    }
    if (!userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    if (post) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::OnRead);
      curl_easy_setopt(easy, CURLOPT_READDATA, this);
    }
    if (!proxy.empty()) curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  }
};

void PrepareHttpClient() { InitCurlOnce(); }

std::unique_ptr<HttpSession> HttpSession::Create(const HttpSessionOptions& options) {
  InitCurlOnce();
  auto impl = std::make_shared<Impl>();
  impl->multi = curl_multi_init();
  if (!impl->multi) return nullptr;
  return std::unique_ptr<HttpSession>(new HttpSession(options, std::move(impl)));
}

std::unique_ptr<HttpConnection> HttpConnection::Open(HttpSession& session, const std::string& host,
                                                     std::uint16_t port) {
  // Nothing is sent yet: the network is first touched by a request's Send, so a wrong host shows
  // up there.
  if (host.empty()) return nullptr;
  return std::unique_ptr<HttpConnection>(new HttpConnection(session, host, port, std::make_shared<Impl>()));
}

HttpRequest::HttpRequest(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HttpRequest::~HttpRequest() = default;

namespace {

std::unique_ptr<HttpRequest::Impl> NewRequest(HttpConnection& connection, const std::string& objectPath) {
  auto impl = std::make_unique<HttpRequest::Impl>();
  impl->session = connection.Session().impl();
  impl->host = connection.Host();
  impl->port = connection.Port();
  impl->userAgent = connection.Session().Options().userAgent;
  impl->proxy = ProxyUrlFromNotation(connection.Session().Options().proxy);
  impl->timeouts = connection.Session().Options().timeouts;
  impl->abandon = connection.Session().Options().abandon;
  const std::string text = RequestTargetText(objectPath);
  const auto ansi = text::ToCodePage(text::AnsiCodePage(), text);
  impl->target = ansi ? *ansi : text;
  impl->easy = curl_easy_init();
  if (!impl->easy) return nullptr;
  return impl;
}

}  // namespace

std::unique_ptr<HttpRequest> HttpRequest::OpenGet(HttpConnection& connection, const std::string& objectPath) {
  auto impl = NewRequest(connection, objectPath);
  if (!impl) return nullptr;
  // Never from a cache: curl keeps none, and the server is asked not to use one.
  impl->headers.push_back("Pragma: no-cache");
  return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(impl)));
}

std::unique_ptr<HttpRequest> HttpRequest::OpenPost(HttpConnection& connection, const std::string& objectPath) {
  auto impl = NewRequest(connection, objectPath);
  if (!impl) return nullptr;
  impl->post = true;
  return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(impl)));
}

void HttpRequest::AddHeaderIfNew(const std::string& line) {
  std::string trimmed = line;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
  const std::string name = HeaderName(trimmed);
  for (const std::string& existing : m_impl->headers)
    if (HeaderName(existing) == name) return;
  m_impl->headers.push_back(trimmed);
}

void HttpRequest::SetServerCredentials(const std::string& user, const std::string& password) {
  m_impl->serverUser = user;
  m_impl->serverPassword = password;
  // Takes effect at the next Send and stays for the ones after it. A separate flag is used so that
  // an empty user name still counts as set.
  m_impl->serverCredentials = true;
}

void HttpRequest::SetProxyCredentials(const std::string& user, const std::string& password) {
  m_impl->proxyUser = user;
  m_impl->proxyPassword = password;
  m_impl->proxyCredentials = true;
}

namespace {

// One transfer of the request, to the first answer's headers. False when no answer came.
bool Transfer(HttpRequest::Impl& r) {
  if (r.added) {
    curl_multi_remove_handle(r.Multi(), r.easy);
    r.added = false;
  }
  curl_easy_reset(r.easy);
  r.Configure();
  curl_slist_free_all(r.headerList);
  r.headerList = nullptr;
  for (const std::string& header : r.headers) r.headerList = curl_slist_append(r.headerList, header.c_str());
  // The body follows the headers at once, as with the OS's HTTP layer: no "Expect: 100-continue".
  if (r.post) r.headerList = curl_slist_append(r.headerList, "Expect:");
  curl_easy_setopt(r.easy, CURLOPT_HTTPHEADER, r.headerList);
  // The server's credentials go only to the server they were given for, as curl's own
  // redirects keep them.
  if (r.serverCredentials && (r.redirectUrl.empty() || r.redirectUrl.rfind(r.Origin() + "/", 0) == 0)) {
    curl_easy_setopt(r.easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(r.easy, CURLOPT_USERNAME, r.serverUser.c_str());
    curl_easy_setopt(r.easy, CURLOPT_PASSWORD, r.serverPassword.c_str());
  }
  if (r.proxyCredentials) {
    curl_easy_setopt(r.easy, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(r.easy, CURLOPT_PROXYUSERNAME, r.proxyUser.c_str());
    curl_easy_setopt(r.easy, CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str());
  }
  r.headersDone = r.done = r.paused = r.sinkRefused = false;
  r.result = CURLE_OK;
  r.failure = HttpFailure::None;
  r.responseHeaders.clear();
  r.status = 0;
  r.body.clear();
  r.bodyRead = 0;
  r.moved = r.movedBefore = 0;
  r.requestSent = false;
  r.stillSince = std::chrono::steady_clock::now();
  if (curl_multi_add_handle(r.Multi(), r.easy) != CURLM_OK) return false;
  r.added = true;
  while (!r.headersDone && !r.done) r.Drive();
  if (!r.headersDone && r.failure == HttpFailure::None) r.failure = HttpFailure::Broken;
  return r.headersDone;
}

}  // namespace

bool HttpRequest::Send() {
  Impl& r = *m_impl;
  r.redirectUrl.clear();
  r.redirectTarget.clear();
  for (int redirects = 0;; ++redirects) {
    if (!Transfer(r)) return false;
    // An upload's answer is the server's own, a redirect included.
    if (r.post || !FollowedRedirect(r.status)) return true;
    char* location = nullptr;
    if (curl_easy_getinfo(r.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) return true;
    if (redirects == (r.limits ? r.limits->maxRedirects : kMaxRedirects)) {
      r.failure = HttpFailure::TooManyRedirects;
      return false;
    }
    // curl knows only the origin of a target sent as given: a path relative to it is
    // resolved here, against the target as sent. From a URL of curl's own on, curl
    // resolves what follows.
    std::optional<std::string> relative;
    if (r.redirectUrl.empty())
      relative = TargetOfRelativeLocation(r.redirectTarget.empty() ? r.target : r.redirectTarget, ResponseHeader("Location"));
    if (relative) {
      r.redirectTarget = RequestTargetText(*relative);
    } else {
      r.redirectUrl = location;
      r.redirectTarget.clear();
    }
  }
}

void HttpRequest::SetLimits(const HttpLimits& limits) { m_impl->limits = limits; }

bool HttpRequest::SendWithBody(std::uint64_t length, const BodySource& source) {
  Impl& r = *m_impl;
  if (!r.post) return false;
  r.bodyLength = length;
  // Each send streams the body from its start, so repeating one after a 401 needs a source that
  // begins again.
  r.bodySent = 0;
  r.source = &source;
  return Send();
}

// Zero until a final answer's headers have come, and again after a Send that got none.
int HttpRequest::StatusCode() const { return m_impl->status; }

long HttpRequest::Read(void* buffer, std::size_t size) {
  Impl& r = *m_impl;
  if (!r.headersDone) return -1;
  // Blocks until at least one byte is unread or the transfer has ended. A paused transfer resumes
  // here, when the buffer has been read empty.
  while (r.bodyRead == r.body.size() && !r.done) {
    if (r.paused) {
      // Cleared before the call, because curl_easy_pause may run OnBody at once and that may pause
      // again. The test is repeated afterwards for the same reason: bytes delivered by the resume
      // make another round needless.
      r.paused = false;
      curl_easy_pause(r.easy, CURLPAUSE_CONT);
    }
    if (r.bodyRead == r.body.size() && !r.done) r.Drive();
  }
  const std::size_t available = r.body.size() - r.bodyRead;
  // Reached only when everything buffered has been handed out, so bytes received before a break
  // are still delivered before the -1.
  if (available == 0) return r.result == CURLE_OK ? 0 : -1;
  const std::size_t n = std::min(size, available);
  std::memcpy(buffer, r.body.data() + r.bodyRead, n);
  r.bodyRead += n;
  return static_cast<long>(n);
}

bool HttpRequest::ReadBody(const BodySink& sink) {
  Impl& r = *m_impl;
  if (!r.headersDone) return false;
  // What came with the headers first, then the rest straight from curl's buffer.
  if (r.bodyRead < r.body.size()) {
    if (!sink(r.body.data() + r.bodyRead, r.body.size() - r.bodyRead)) {
      r.failure = HttpFailure::Refused;
      return false;
    }
    r.bodyRead = r.body.size();
  }
  r.body.clear();
  r.bodyRead = 0;
  r.sink = &sink;
  if (r.paused) {
    r.paused = false;
    curl_easy_pause(r.easy, CURLPAUSE_CONT);
  }
  while (!r.done) r.Drive();
  r.sink = nullptr;
  return r.result == CURLE_OK;
}

std::string HttpRequest::ResponseHeader(const std::string& name) const {
  const std::string wanted = text::ToLowerAscii(name);
  for (const auto& [key, value] : m_impl->responseHeaders)
    if (key == wanted) return value;
  return {};
}

HttpFailure HttpRequest::LastFailure() const { return m_impl->failure; }

}  // namespace platform
