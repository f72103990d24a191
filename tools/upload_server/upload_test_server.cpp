#include "tools/upload_server/upload_test_server.h"

#include <httplib.h>

#include <chrono>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace zentu_tools {
namespace {

std::string LastSegment(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The value of a parameter in a header value ("...; name=value" or name="value").
std::string HeaderParameter(const std::string& header, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = 0;
  while ((at = header.find(key, at)) != std::string::npos) {
    if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') break;
    at += key.size();
  }
  if (at == std::string::npos) return {};
  at += key.size();
  if (at < header.size() && header[at] == '"') {
    const auto end = header.find('"', at + 1);
    return header.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  return header.substr(at, header.find(';', at) - at);
}

std::string EchoParts(const RecordedUpload& upload) {
  std::string out;
  for (const FormPart& part : upload.parts) {
    if (part.fileName)
      out += part.name + ";" + *part.fileName + ";" + part.contentType + ";" + std::to_string(part.data.size()) + "\n";
    else
      out += part.name + "=" + part.data + "\n";
  }
  return out;
}

std::string EchoBody(const RecordedUpload& upload) {
  std::string out;
  for (const char* name : {"content-type", "user-agent", "connection", "content-length"}) {
    const auto found = upload.headers.find(name);
    if (found != upload.headers.end()) out += std::string(name) + ": " + found->second + "\n";
  }
  return out + "\n" + upload.body;
}

}  // namespace

std::uint64_t Fnv1a(const void* data, std::size_t size, std::uint64_t hash) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

std::optional<std::vector<FormPart>> ParseMultipart(const std::string& body, const std::string& boundary) {
  const std::string delimiter = "--" + boundary;
  std::vector<FormPart> parts;
  if (body.compare(0, delimiter.size() + 2, delimiter + "\r\n") != 0) return std::nullopt;
  std::size_t at = delimiter.size() + 2;
  for (;;) {
    const auto headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) return std::nullopt;
    FormPart part;
    for (std::size_t line = at; line < headEnd;) {
      const auto end = body.find("\r\n", line);
      const std::string text = body.substr(line, (end < headEnd ? end : headEnd) - line);
      const auto colon = text.find(':');
      if (colon != std::string::npos) {
        const std::string name = platform::text::ToLowerAscii(text.substr(0, colon));
        std::string value = text.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (name == "content-disposition") {
          part.name = HeaderParameter(value, "name");
          if (value.find("filename=") != std::string::npos) part.fileName = HeaderParameter(value, "filename");
        } else if (name == "content-type") {
          part.contentType = value;
        }
      }
      line = end == std::string::npos ? headEnd : end + 2;
    }
    const std::size_t dataStart = headEnd + 4;
    const auto next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string::npos) return std::nullopt;
    part.data = body.substr(dataStart, next - dataStart);
    parts.push_back(std::move(part));
    at = next + 2 + delimiter.size();
    if (body.compare(at, 4, "--\r\n") == 0 && at + 4 == body.size()) return parts;
    if (body.compare(at, 2, "\r\n") != 0) return std::nullopt;
    at += 2;
  }
}

UploadTestServer::UploadTestServer() : m_server(std::make_unique<httplib::Server>()) {
  m_server->set_payload_max_length(std::numeric_limits<std::size_t>::max());
  m_server->Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
    RecordedUpload upload;
    upload.method = request.method;
    upload.target = request.target;
    for (const auto& [name, value] : request.headers) upload.headers[platform::text::ToLowerAscii(name)] = value;
    upload.bodyHash = Fnv1a(nullptr, 0);
    reader([&upload](const char* data, std::size_t length) {
      upload.bodyLength += length;
      upload.bodyHash = Fnv1a(data, length, upload.bodyHash);
      if (upload.body.size() < kKeptBodyBytes)
        upload.body.append(data, std::min(length, kKeptBodyBytes - upload.body.size()));
      return true;
    });
    if (upload.bodyLength == upload.body.size()) {
      const std::string boundary =
          HeaderParameter(request.get_header_value("Content-Type"), "boundary");
      if (auto parts = ParseMultipart(upload.body, boundary)) upload.parts = std::move(*parts);
    }

    const std::string action = LastSegment(request.path);
    if (action == "echo-body") {
      response.set_content(EchoBody(upload), "text/plain");
    } else if (action == "echo-parts") {
      response.set_content(EchoParts(upload), "text/plain");
    } else if (action.rfind("status-", 0) == 0) {
      response.status = std::atoi(action.c_str() + 7);
      response.set_content("<html>status " + action.substr(7) + "</html>", "text/html");
    } else if (action == "no-body") {
      response.status = 200;
    } else if (action == "slow") {
      // Pieces with pauses: a reader that stops at the first pause gets a cut reply.
      response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
        static const char* const kPieces[] = {"slow ", "re", "ply"};
        const std::size_t index = offset == 0 ? 0 : offset == 5 ? 1 : 2;
        if (index > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sink.write(kPieces[index], std::strlen(kPieces[index]));
        if (index == 2) sink.done();
        return true;
      });
    } else if (action == "drop") {
      response.set_content_provider(100, "text/plain", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0) sink.write("0123456789", 10);
        return offset == 0;  // the second call breaks the connection off
      });
    } else {
      std::lock_guard lock(m_mutex);
      response.status = m_status;
      if (!m_body.empty()) response.set_content(m_body, "text/html");
    }
    std::lock_guard lock(m_mutex);
    m_uploads.push_back(std::move(upload));
  });
}

UploadTestServer::~UploadTestServer() { Stop(); }

bool UploadTestServer::Start(const std::string& host, int port) {
  m_host = host;
  m_port = port == 0 ? m_server->bind_to_any_port(host) : (m_server->bind_to_port(host, port) ? port : -1);
  if (m_port <= 0) return false;
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void UploadTestServer::Stop() {
  if (m_thread.joinable()) {
    m_server->stop();
    m_thread.join();
  }
}

std::string UploadTestServer::Address() const { return m_host + ":" + std::to_string(m_port); }

void UploadTestServer::SetReply(int status, std::string body) {
  std::lock_guard lock(m_mutex);
  m_status = status;
  m_body = std::move(body);
}

std::vector<RecordedUpload> UploadTestServer::Uploads() const {
  std::lock_guard lock(m_mutex);
  return m_uploads;
}

}  // namespace zentu_tools
