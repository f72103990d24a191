/*
 * Turns a recorded upload into the bytes of its HTTP reply and takes multipart bodies apart. Reply
 * chooses by the last path segment of the target; the echo helpers print what was recorded, so a
 * client can check from the answer what arrived. ParseMultipart and Fnv1a depend only on their
 * arguments. The mutex guards the stored uploads and the default reply, which SetReply may change
 * between requests.
 */
#include "tools/upload_server/upload_test_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace zentu_tools {
namespace {

// "/upload/ok" gives "ok"; a path that ends in a slash gives an empty segment.
std::string LastSegment(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The value of a parameter in a header value ("...; name=value" or name="value").
std::string HeaderParameter(const std::string& header, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = 0;
  while ((at = header.find(key, at)) != std::string::npos) {
    // A hit counts only at the start or after a blank or semicolon. Looking for "name" in
    // "form-data; filename=..." would otherwise stop inside "filename=".
    if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') break;
    at += key.size();
  }
  if (at == std::string::npos) return {};
  at += key.size();
  // A quoted value runs to the next quote, so it may hold semicolons; backslashes are not
  // interpreted. Without a closing quote the rest of the header is taken.
  if (at < header.size() && header[at] == '"') {
    const auto end = header.find('"', at + 1);
    return header.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  return header.substr(at, header.find(';', at) - at);
}

std::string EchoParts(const RecordedUpload& upload, bool digests) {
  std::string out;
  for (const FormPart& part : upload.parts) {
    // The presence of a file name decides, not its text: a part with an empty file name still gets
    // a file line.
    if (!part.fileName) {
      out += part.name + "=" + part.data + "\n";
      continue;
    }
    out += part.name + ";" + *part.fileName + ";" + part.contentType + ";" + std::to_string(part.data.size());
    if (digests) {
      char text[40];
      out += ";";
      // Data shorter than three bytes prints only the bytes it has.
      for (std::size_t i = 0; i < 3 && i < part.data.size(); ++i) {
        std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(part.data[i]));
        out += text;
      }
      std::snprintf(text, sizeof text, ";%016llx",
                    static_cast<unsigned long long>(Fnv1a(part.data.data(), part.data.size())));
      out += text;
    }
    out += "\n";
  }
  return out;
}

std::string EchoBody(const RecordedUpload& upload) {
  std::string out;
  for (const char* name : {"content-type", "user-agent", "connection", "content-length"}) {
    // Finds the names because the records keep them in lower case. A header that was not sent
    // leaves no line, but the empty line before the body is always there.
    const auto found = upload.headers.find(name);
    if (found != upload.headers.end()) out += std::string(name) + ": " + found->second + "\n";
  }
  return out + "\n" + upload.body;
}

// The target byte for byte in printable text: a blank or a code-page byte as <HH>.
std::string EchoTarget(const std::string& target) {
  std::string out;
  // Unsigned, so that a byte from 0x80 up prints as two digits instead of a sign-extended number.
  // "a b" becomes "a<20>b".
  for (const unsigned char c : target) {
    if (c > 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::uint64_t Fnv1a(const void* data, std::size_t size, std::uint64_t hash) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Passing one result as the next call's hash gives the same digest as hashing the joined data.
  // The product wraps at 64 bits, as FNV expects, and size 0 returns hash unchanged.
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

std::optional<std::vector<FormPart>> ParseMultipart(const std::string& body, const std::string& boundary) {
  const std::string delimiter = "--" + boundary;
  std::vector<FormPart> parts;
  // Strict at both ends: the body must open with the delimiter, with no preamble, and nothing may
  // follow the closing one.
  if (body.compare(0, delimiter.size() + 2, delimiter + "\r\n") != 0) return std::nullopt;
  std::size_t at = delimiter.size() + 2;
  for (;;) {
    const auto headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) return std::nullopt;
    FormPart part;
    for (std::size_t line = at; line < headEnd;) {
      const auto end = body.find("\r\n", line);
      // The last header line ends at headEnd itself, since the blank line's first CRLF is also
      // that line's end.
      const std::string text = body.substr(line, (end < headEnd ? end : headEnd) - line);
      const auto colon = text.find(':');
      if (colon != std::string::npos) {
        const std::string name = platform::text::ToLowerAscii(text.substr(0, colon));
        std::string value = text.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (name == "content-disposition") {
          part.name = HeaderParameter(value, "name");
          // "filename=" is what makes a part a file; without it fileName stays empty and the part
          // is a plain field.
          if (value.find("filename=") != std::string::npos) part.fileName = HeaderParameter(value, "filename");
        } else if (name == "content-type") {
          part.contentType = value;
        }
      }
      line = end == std::string::npos ? headEnd : end + 2;
    }
    const std::size_t dataStart = headEnd + 4;
    // The CRLF before the delimiter belongs to the delimiter, so data that ends in a line break
    // keeps its own. Data containing that CRLF, the delimiter and then other text makes the parse
    // fail below.
    const auto next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string::npos) return std::nullopt;
    part.data = body.substr(dataStart, next - dataStart);
    parts.push_back(std::move(part));
    at = next + 2 + delimiter.size();
    // After a delimiter comes either "--" and CRLF at the very end of the body, or a CRLF and the
    // next part; anything else gives nullopt.
    if (body.compare(at, 4, "--\r\n") == 0 && at + 4 == body.size()) return parts;
    if (body.compare(at, 2, "\r\n") != 0) return std::nullopt;
    at += 2;
  }
}

void UploadTestServer::SetReply(int status, std::string body) {
  std::lock_guard lock(m_mutex);
  m_status = status;
  m_body = std::move(body);
}

std::vector<RecordedUpload> UploadTestServer::Uploads() const {
  std::lock_guard lock(m_mutex);
  return m_uploads;
}

std::vector<std::string> UploadTestServer::Reply(const RecordedUpload& upload) {
  // Builds a complete reply as a single piece. The length comes from the string's size, so NUL
  // bytes count, and an empty body gets no Content-Type.
  auto whole = [](int status, const std::string& body, const char* type) {
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " Answer\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n";
    if (!body.empty()) reply += std::string("Content-Type: ") + type + "\r\n";
    return std::vector<std::string>{reply + "\r\n" + body};
  };
  // The query is cut off before the action is chosen: "/x/count?id=1" still means "count".
  const std::string target = upload.target.substr(0, upload.target.find('?'));
  const std::string action = LastSegment(target);
  if (action == "echo-body") return whole(200, EchoBody(upload), "text/plain");
  if (action == "echo-parts") return whole(200, EchoParts(upload, false), "text/plain");
  if (action == "digest-parts") return whole(200, EchoParts(upload, true), "text/plain");
  // "status-404" answers with status 404 and the body "<html>status 404</html>".
  if (action.rfind("status-", 0) == 0)
    return whole(std::atoi(action.c_str() + 7), "<html>status " + action.substr(7) + "</html>", "text/html");
  // Uses the counted length, not body.size(), which stops growing at kKeptBodyBytes.
  if (action == "count") return whole(200, std::to_string(upload.bodyLength) + " bytes", "text/plain");
  if (action == "no-body") return whole(200, "", "");
  // Pieces with pauses between them: a reader that stops at a pause gets a cut reply.
  if (action == "slow")
    return {"HTTP/1.1 200 Answer\r\nConnection: close\r\nContent-Length: 10\r\n\r\nslow ", "re", "ply"};
  // Announces 100 bytes, sends 10, and the connection closes.
  if (action == "drop") return {"HTTP/1.1 200 Answer\r\nConnection: close\r\nContent-Length: 100\r\n\r\n0123456789"};
  if (action == "redirect")
    return {"HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: /upload/ok\r\nContent-Length: 5\r\n\r\nmoved"};
  // The explicit length 5 is needed: built from the literal alone, the string would end at the
  // NUL.
  if (action == "nul-reply") return whole(200, std::string("AB\0CD", 5), "text/plain");
  if (action == "echo-target") return whole(200, EchoTarget(upload.target), "text/plain");
  // Only the default reply reads shared state, so the lock is taken this late.
  std::lock_guard lock(m_mutex);
  return whole(m_status, m_body, "text/html");
}

std::string UploadTestServer::Address() const { return m_host + ":" + std::to_string(m_port); }

}  // namespace zentu_tools
