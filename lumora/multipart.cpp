/*
 * Joins strings into the request's header block and the texts that frame the file's bytes in the
 * body. A caller has to pass one boundary to all three builders, because the header announces the
 * delimiter that the body repeats.
 */
#include "lumora/multipart.h"

namespace lumora {

std::string BuildRequestHeaders(const std::string& boundary) {
  return "Content-Type: multipart/form-data; boundary=" + boundary +
         "\r\n"
         "User-Agent: RA_ZORIVUDUZOD\r\n"
         "Connection: close\r\n";
}

std::string BuildBodyHead(const std::string& boundary, const std::string& fileName, const FieldMap& fields,
                          const std::string& partName, const std::string& contentType) {
  std::string head;
  for (const auto& [key, value] : fields) {
    head += "--" + boundary + "\r\n";
    head += "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n";
    head += value + "\r\n";
  }
  head += "--" + boundary + "\r\n";
  head += "Content-Disposition: form-data; name=\"" + partName + "\"; filename=\"" + fileName + "\"\r\n";
  head += "Content-Type: " + contentType + "\r\n\r\n";
  return head;
}

// The leading CR LF belongs to the delimiter, so the file's bytes need no line end of their own.
std::string BuildBodyTail(const std::string& boundary) { return "\r\n--" + boundary + "--\r\n"; }

std::string UploadFileName(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace lumora
