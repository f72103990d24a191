// The multipart/form-data request of an upload, built as texts: the header block, the
// body's head (every form field, then the file part's head) and its tail. The file's
// bytes go between head and tail as a stream, so the body is never held whole.
//
// All texts are bytes in the ANSI code page, inserted without escaping (the server of
// the client expects them so). Pure functions, safe from any thread.
#pragma once

#include <map>
#include <string>

namespace lumora {

// The same for every request.
inline constexpr const char* kBoundary = "---------------------------7b4a6d158c9";

// Form fields: key to value, sent in the map's order (by key, byte-wise).
using FieldMap = std::map<std::string, std::string>;

// "Content-Type: multipart/form-data; boundary=...", "User-Agent: ...", "Connection: close",
// each ending in CR LF.
std::string BuildRequestHeaders(const std::string& boundary);

// For every field: "--boundary", its Content-Disposition line, an empty line, the
// value; then the file part's boundary, Content-Disposition (with name and filename)
// and Content-Type lines and an empty line.
std::string BuildBodyHead(const std::string& boundary, const std::string& fileName, const FieldMap& fields,
                          const std::string& partName, const std::string& contentType);

// CR LF, "--boundary--", CR LF: 46 bytes with the fixed boundary.
std::string BuildBodyTail(const std::string& boundary);

// The name sent as the file part's filename: the part of the UTF-8 path after its last
// folder separator ('\\' or '/'), so that the user's folder names stay on the machine.
// (On UTF-8, not on ANSI bytes: a double-byte code page may hold 0x5C inside a character.)
std::string UploadFileName(const std::string& path);

}  // namespace lumora
