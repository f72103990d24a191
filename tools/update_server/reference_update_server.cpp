/*
 * Serves the files of a release folder over HTTP and can spoil the answers on request. The fault
 * methods only store rules, most of them in maps keyed by a path ending; Handle, run on the HTTP
 * library's threads, records the request, copies what matches into locals and builds the answer
 * from them. One mutex guards the records, the rules and the stop flag, and it is released before
 * a delay, a file read or a body. Start must succeed before Address names a usable port, and Stop
 * raises the flag first so that running bodies end before the thread is joined.
 */
#include "tools/update_server/reference_update_server.h"

#include <httplib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/filesystem.h"

namespace zentu_tools {
namespace {

constexpr const char* kBasePath = "/im/update/";

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first: with an ending longer than the text, the subtraction would wrap
  // around and compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string ContentOf(const std::string& path) {
  std::string content;
  platform::ReadWholeFile(path, content);
  return content;
}

}  // namespace

std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes make four digits of six bits, and a short last group is filled up with zero
    // bits. n bytes yield n + 1 digits, the rest is '='. For "Ma" n is 2, the chunk is 0x4D6100,
    // the digits are 19, 22 and 4, and the result is "TWE=".
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t chunk = 0;
    for (std::size_t k = 0; k < 3; ++k)
      chunk = (chunk << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(chunk >> (18 - 6 * k)) & 0x3F] : '=');
  }
  return out;
}

ReferenceUpdateServer::ReferenceUpdateServer(std::string releaseFolder)
    : m_releaseFolder(std::move(releaseFolder)), m_server(std::make_unique<httplib::Server>()) {
  // The pattern takes any path, so a request outside the base path is recorded as well before it
  // gets its 404.
  m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); });
  // Headers and body leave in separate writes: without this, each answer would wait
  // for the client's delayed acknowledgement (about 40 ms on Linux).
  m_server->set_tcp_nodelay(true);
  // One connection carries a whole update, as a real server lets it.
  m_server->set_keep_alive_max_count(10000);
}

ReferenceUpdateServer::~ReferenceUpdateServer() { Stop(); }

bool ReferenceUpdateServer::Start(const std::string& host, int port) {
  m_host = host;
  // Binding happens here and not on the serving thread, so a port in use shows in the return value
  // and Address is right once Start returns.
  m_port = port == 0 ? m_server->bind_to_any_port(host) : (m_server->bind_to_port(host, port) ? port : -1);
  if (m_port <= 0) return false;
  // listen_after_bind blocks until the server is stopped, hence the thread. The wait below keeps
  // Start from returning before the server runs, so that a Stop straight afterwards finds a
  // running server.
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void ReferenceUpdateServer::Stop() {
  // Covers a failed Start, a second Stop, and the destructor after an explicit Stop.
  if (!m_thread.joinable()) return;
  {
    // The lock must be gone before join: request threads take the same mutex to read the flag, so
    // joining while holding it would deadlock.
    std::lock_guard lock(m_mutex);
    m_stopping = true;  // endless and stalled bodies end
  }
  m_server->stop();
  m_thread.join();
}

std::string ReferenceUpdateServer::Address() const { return m_host + ":" + std::to_string(m_port); }

std::vector<RecordedRequest> ReferenceUpdateServer::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<std::string> ReferenceUpdateServer::StatusReports() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> reports;
  // Reports that were answered with a fault are listed too, because Handle records before it
  // applies the rules. The path is compared but the target returned, which keeps the query.
  for (const RecordedRequest& request : m_requests)
    if (request.path == std::string(kBasePath) + "stat") reports.push_back(request.target);
  return reports;
}

void ReferenceUpdateServer::FailWithStatus(const std::string& pathEnd, int status) {
  std::lock_guard lock(m_mutex);
  // A second call with the same ending replaces the status. Of several matching endings the first
  // in map order decides, so an empty rule wins over "stat".
  m_statusFaults[pathEnd] = status;
}

void ReferenceUpdateServer::DemandCredentials(const std::string& user, const std::string& password) {
  std::lock_guard lock(m_mutex);
  m_demandCredentials = true;
  m_user = user;
  m_password = password;
}

void ReferenceUpdateServer::CutBodyShort(const std::string& pathEnd, std::size_t bytesSent, int times) {
  std::lock_guard lock(m_mutex);
  m_cutFaults[pathEnd] = Cut{bytesSent, times};
}

void ReferenceUpdateServer::FailFirst(const std::string& pathEnd, int status, int times) {
  std::lock_guard lock(m_mutex);
  m_failFirst[pathEnd] = {status, times};
}

void ReferenceUpdateServer::IgnoreRanges(const std::string& pathEnd) {
  std::lock_guard lock(m_mutex);
  m_ignoreRanges[pathEnd] = true;
}

void ReferenceUpdateServer::EndlessBody(const std::string& pathEnd) {
  std::lock_guard lock(m_mutex);
  // Handle applies this before it looks for a file, so the path need not exist in the release
  // folder.
  m_endless[pathEnd] = true;
}

void ReferenceUpdateServer::TrickleBody(const std::string& pathEnd, int bytesPerSecond) {
  std::lock_guard lock(m_mutex);
  // A rate of 0 or less counts as no trickling.
  m_trickle[pathEnd] = bytesPerSecond;
}

void ReferenceUpdateServer::StallBody(const std::string& pathEnd) {
  std::lock_guard lock(m_mutex);
  // Unlike an endless body, this needs a file that exists (or "stat"): otherwise the 404 comes
  // first.
  m_stall[pathEnd] = true;
}

void ReferenceUpdateServer::RedirectToItself(const std::string& pathEnd) {
  std::lock_guard lock(m_mutex);
  m_redirect[pathEnd] = true;
}

void ReferenceUpdateServer::SlowBody(const std::string& pathEnd, std::chrono::milliseconds pausePerKilobyte) {
  std::lock_guard lock(m_mutex);
  m_slowFaults[pathEnd] = pausePerKilobyte;
}

void ReferenceUpdateServer::DelayAnswer(const std::string& pathEnd, std::chrono::milliseconds delay) {
  std::lock_guard lock(m_mutex);
  m_delayFaults[pathEnd] = delay;
}

void ReferenceUpdateServer::ClearFaults() {
  // The recorded requests stay. An answer that has already copied its rules in Handle goes on as
  // it began.
  std::lock_guard lock(m_mutex);
  m_delayFaults.clear();
  m_statusFaults.clear();
  m_cutFaults.clear();
  m_slowFaults.clear();
  m_failFirst.clear();
  m_ignoreRanges.clear();
  m_endless.clear();
  m_stall.clear();
  m_redirect.clear();
  m_trickle.clear();
  m_demandCredentials = false;
}

bool ReferenceUpdateServer::Matches(const std::string& rule, const std::string& path) const {
  // Plain endings are compared, not whole names: "stat" also matches a path that ends in
  // "laststat".
  return rule.empty() || EndsWith(path, rule);
}

// The release file behind a path under the base path; empty for anything outside the
// release folder.
std::string ReferenceUpdateServer::FileFor(const std::string& path) const {
  if (path.rfind(kBasePath, 0) != 0) return {};
  // The product's file names use backslashes; on the wire they may come either way.
  std::string name = path.substr(std::string(kBasePath).size());
  // Has to come before the check of the parts: on Linux a backslash is an ordinary character, and
  // "..\x" would pass as one name.
  for (char& c : name)
    if (c == '\\') c = '/';
  const std::filesystem::path relative = platform::PathFromUtf8(name);
  if (relative.empty() || relative.is_absolute()) return {};
  // Whole components are compared: "a/../b" is refused, while "a..b" is an ordinary name.
  for (const auto& part : relative)
    if (part == ".." || part == ".") return {};
  return platform::PathToUtf8(platform::PathFromUtf8(m_releaseFolder) / relative);
}

namespace {

// The HTTP date of a file time, for Last-Modified.
std::string HttpDate(std::filesystem::file_time_type time) {
  // The file clock may count from another epoch than the system clock, so the time is carried over
  // as its distance from now.
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(
      time - std::filesystem::file_time_type::clock::now() + std::chrono::system_clock::now().time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(since.count());
  std::tm utc{};
  // gmtime_r writes to the local struct; the shared buffer of gmtime could be overwritten by
  // another request thread.
  gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

// "bytes=N-" or "bytes=N-M" of a file of size bytes; false for anything else.
bool ParseRange(const std::string& header, std::size_t size, std::size_t& first, std::size_t& last) {
  if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) return false;
  const auto dash = header.find('-', 6);
  // 6 is the length of "bytes=". A dash right there is the suffix form "bytes=-500", which is
  // refused and ends as a 416, as does a list of ranges.
  if (dash == std::string::npos || dash == 6) return false;
  first = std::strtoull(header.c_str() + 6, nullptr, 10);
  // An open end means the last byte, and an end past the file is lowered to it: of 1000 bytes,
  // "bytes=900-" gives 900 to 999 and "bytes=0-4999" gives 0 to 999.
  last = dash + 1 < header.size() ? std::strtoull(header.c_str() + dash + 1, nullptr, 10) : size - 1;
  if (last >= size) last = size - 1;
  return true;
}

}  // namespace

void ReferenceUpdateServer::Handle(const httplib::Request& request, httplib::Response& response) {
  std::size_t cutAt = std::string::npos;
  std::chrono::milliseconds pause{0};
  std::chrono::milliseconds delay{0};
  bool ignoreRanges = false, endless = false, stall = false;
  int trickle = 0;
  const std::string range = request.get_header_value("Range");
  // Ranges are answered here, not by the HTTP library, which would cut every answer
  // to the range whatever its status. The request object is the connection's own.
  const_cast<httplib::Request&>(request).ranges.clear();
  {
    // One lock spans the record and the rules, so a request sees one consistent set of them and
    // two requests cannot spend the same count.
    std::lock_guard lock(m_mutex);
    RecordedRequest record{request.target, request.path, range, {}};
    for (const auto& [name, value] : request.headers) record.headers[name] = value;
    m_requests.push_back(std::move(record));
    if (m_demandCredentials) {
      // User "a" with password "b" must send "Basic YTpi". The comparison is exact, the case of
      // "Basic" included.
      const std::string expected = "Basic " + Base64(m_user + ":" + m_password);
      if (request.get_header_value("Authorization") != expected) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"update\"");
        return;
      }
    }
    for (const auto& [rule, status] : m_statusFaults) {
      if (Matches(rule, request.path)) {
        response.status = status;
        return;
      }
    }
    // Only a request that gets this far uses up the count; one answered with 401 or by a status
    // rule leaves it alone.
    for (auto& [rule, fault] : m_failFirst) {
      if (Matches(rule, request.path) && fault.second > 0) {
        --fault.second;
        response.status = fault.first;
        return;
      }
    }
    for (const auto& [rule, on] : m_redirect) {
      if (on && Matches(rule, request.path)) {
        response.status = 302;
        response.set_header("Location", request.target);
        return;
      }
    }
    // There is no early exit here: for cut, pause, delay and rate the last match in map order sets
    // the value, so a named ending overrides an empty rule. A negative count is never lowered, and
    // a count of 0 switches the cut off.
    for (auto& [rule, cut] : m_cutFaults) {
      if (Matches(rule, request.path) && cut.times != 0) {
        cutAt = cut.bytes;
        if (cut.times > 0) --cut.times;
      }
    }
    for (const auto& [rule, perKilobyte] : m_slowFaults)
      if (Matches(rule, request.path)) pause = perKilobyte;
    for (const auto& [rule, wait] : m_delayFaults)
      if (Matches(rule, request.path)) delay = wait;
    for (const auto& [rule, on] : m_ignoreRanges) ignoreRanges |= on && Matches(rule, request.path);
    for (const auto& [rule, on] : m_endless) endless |= on && Matches(rule, request.path);
    for (const auto& [rule, on] : m_stall) stall |= on && Matches(rule, request.path);
    for (const auto& [rule, rate] : m_trickle)
      if (Matches(rule, request.path)) trickle = rate;
  }
  // Sleeps without the lock, so other requests go on meanwhile. Answers by credentials, status or
  // redirect rules have already returned and are not delayed.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  // Takes the mutex itself, so it must not be called with the mutex held. The body callbacks run
  // after Handle has returned, which is why they capture by value.
  const auto stopping = [this] {
    std::lock_guard lock(m_mutex);
    return m_stopping;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  if (endless) {
    response.set_chunked_content_provider("application/octet-stream", [stopping, deadline](std::size_t, httplib::DataSink& sink) {
      static const std::string piece(64 * 1024, 'e');
      // Only false or a failed write ends this body; the callback never tells the sink that it is
      // done.
      if (stopping() || std::chrono::steady_clock::now() > deadline) return false;
      return sink.write(piece.data(), piece.size());
    });
    return;
  }

  // Shared with the body callbacks, which keep the bytes alive after Handle has returned.
  std::shared_ptr<std::string> content;
  std::string type = "application/octet-stream";
  if (request.path == std::string(kBasePath) + "stat") {
    content = std::make_shared<std::string>("ok");
    type = "text/plain";
  } else {
    const std::string file = FileFor(request.path);
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(platform::PathFromUtf8(file), error)) {
      response.status = 404;
      return;
    }
    // Size, entity tag and body all come from this one read.
    content = std::make_shared<std::string>(ContentOf(file));
    if (EndsWith(request.path, "version.dat")) type = "text/plain; charset=gbk";
    // Validators as static file servers make them: size and time.
    const auto modified = std::filesystem::last_write_time(platform::PathFromUtf8(file), error);
    const std::string lastModified = HttpDate(modified);
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%zx-%llx\"", content->size(),
                  static_cast<unsigned long long>(modified.time_since_epoch().count()));
    response.set_header("ETag", tag);
    response.set_header("Last-Modified", lastModified);
    response.set_header("Accept-Ranges", ignoreRanges ? "none" : "bytes");
    const std::string ifRange = request.get_header_value("If-Range");
    std::size_t first = 0, last = 0;
    // When If-Range names neither the current tag nor the date, the range is dropped and the whole
    // file goes out with 200, so the client does not join pieces of two versions.
    if (!range.empty() && !ignoreRanges && (ifRange.empty() || ifRange == tag || ifRange == lastModified)) {
      // The second test also catches an empty file, where any first position is past the end.
      if (!ParseRange(range, content->size(), first, last) || first >= content->size()) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(content->size()));
        return;
      }
      response.status = 206;
      response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                               std::to_string(content->size()));
      // From here on content is only the slice, and the body faults work on it: for 900 to 999 of
      // 1000 bytes it holds 100 bytes, and a cut at 40 ends after byte 939 of the file.
      content = std::make_shared<std::string>(content->substr(first, last - first + 1));
    }
  }
  if (stall) {
    // Stall goes before trickle, and trickle before cut and slow: when several match, only the
    // first of them shapes the body.
    response.set_content_provider(content->size(), type.c_str(),
                                  [stopping, deadline](std::size_t, std::size_t, httplib::DataSink&) {
                                    while (!stopping() && std::chrono::steady_clock::now() < deadline)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                    return false;
                                  });
    return;
  }
  if (trickle > 0) {
    response.set_content_provider(
        content->size(), type.c_str(),
        [content, trickle, stopping](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (stopping()) return false;
          // length is what remains of the body: 2500 bytes at a rate of 1000 go out as 1000, 1000
          // and 500, with a second before each.
          const std::size_t n = std::min<std::size_t>(length, static_cast<std::size_t>(trickle));
          std::this_thread::sleep_for(std::chrono::seconds(1));
          return sink.write(content->data() + offset, n);
        });
    return;
  }
  if (cutAt == std::string::npos && pause.count() == 0) {
    response.set_content(*content, type.c_str());
    return;
  }
  // Streamed: the announced length is the whole answer; a cut body stops early and the
  // connection closes, a slow body pauses after every kilobyte.
  response.set_content_provider(
      content->size(), type.c_str(),
      [content, cutAt, pause](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset >= cutAt) return false;
        // With a cut at 1500 the pieces are 1024 and 476 bytes, and the next call returns false.
        // Without a cut, cutAt is the largest size_t value and never limits n.
        std::size_t n = std::min<std::size_t>({length, 1024, cutAt - offset});
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        sink.write(content->data() + offset, n);
        return true;
      });
}

}  // namespace zentu_tools
