// Portable half of the HTTP client: reading the OS's proxy notation.
#include "platform/http_client.h"

#include "platform/text.h"

namespace platform {

std::string ProxyUrlFromNotation(const std::string& notation) {
  const std::string lower = text::ToLowerAscii(notation);
  if (lower.rfind("socks=", 0) == 0) return "socks4://" + notation.substr(6);
  if (lower.rfind("http=http://", 0) == 0) return "http://" + notation.substr(12);
  if (lower.rfind("http=", 0) == 0) return "http://" + notation.substr(5);
  return {};
}

}  // namespace platform
