// Portable half of the HTTP client: the session and connection objects, and reading
// the OS's proxy notation.
#include "platform/http_client.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace platform {

HttpSession::HttpSession(HttpSessionOptions options, std::shared_ptr<Impl> impl)
    : m_options(std::move(options)), m_impl(std::move(impl)) {}
HttpSession::~HttpSession() = default;

HttpConnection::HttpConnection(HttpSession& session, std::string host, std::uint16_t port,
                               std::shared_ptr<Impl> impl)
    : m_session(session), m_host(std::move(host)), m_port(port), m_impl(std::move(impl)) {}
HttpConnection::~HttpConnection() = default;

std::string RequestTargetText(const std::string& objectPath) {
  std::string out;
  out.reserve(objectPath.size() + 1);
  if (objectPath.empty() || objectPath.front() != '/') out.push_back('/');
  for (const char c : objectPath) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// An absolute path without its "." and ".." segments.
std::string WithoutDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  bool endsInFolder = false;
  path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      endsInFolder = last;
    } else if (segment == ".") {
      endsInFolder = last;
    } else {
      kept.push_back(segment);
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  std::string out;
  for (const std::string_view segment : kept) {
    out += '/';
    out += segment;
  }
  if (endsInFolder || out.empty()) out += '/';
  return out;
}

}  // namespace

std::optional<std::string> TargetOfRelativeLocation(const std::string& target, const std::string& location) {
  const std::string reference = location.substr(0, location.find('#'));
  if (reference.empty() || reference.front() == '/') return std::nullopt;
  const auto colon = reference.find(':');
  if (colon != std::string::npos && colon < reference.find_first_of("/?")) return std::nullopt;  // a scheme
  const std::string path = target.substr(0, target.find('?'));
  if (reference.front() == '?') return path + reference;
  const std::string merged = path.substr(0, path.rfind('/') + 1) + reference;
  const auto query = merged.find('?');
  return WithoutDotSegments(std::string_view(merged).substr(0, query)) +
         (query == std::string::npos ? std::string() : merged.substr(query));
}

std::string ProxyUrlFromNotation(const std::string& notation) {
  const std::string lower = text::ToLowerAscii(notation);
  if (lower.rfind("socks=", 0) == 0) return "socks4://" + notation.substr(6);
  if (lower.rfind("http=http://", 0) == 0) return "http://" + notation.substr(12);
  if (lower.rfind("http=", 0) == 0) return "http://" + notation.substr(5);
  return {};
}

const char* DescribeHttpFailure(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::None: return "no failure";
    case HttpFailure::Connect: return "no connection";
    case HttpFailure::ConnectTimedOut: return "connection timed out";
    case HttpFailure::TooSlow: return "transfer below the low-speed limit";
    case HttpFailure::TooManyRedirects: return "too many redirects";
    case HttpFailure::Broken: return "connection broken";
    case HttpFailure::Refused: return "body refused";
  }
  return "";
}

}  // namespace platform
