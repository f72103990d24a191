// The worker of one ImageUp call: checks the arguments, has the picture prepared,
// picks the content type, posts the picture and every form field as one
// multipart/form-data request, keeps the reply body, and removes the temporary file.
//
// Runs on the call's own thread while the caller waits; it alone touches the request
// and the call meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lumora/multipart.h"
#include "lumora/upload_call.h"

namespace platform {
class HttpSession;
}

namespace lumora {

// A reply body longer than this is cut here.
inline constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

struct UploadRequest {
  // The caller's arguments in the ANSI code page; nullopt where the caller passed null.
  std::optional<std::string> server;
  std::optional<std::string> port;
  std::optional<std::string> objectPath;
  std::optional<std::string> imageFile;
  std::optional<std::string> partName;
  const FieldMap* fields = nullptr;
  platform::HttpSession* session = nullptr;  // null when none could be made: nothing is sent

  // Out: the reply body when the server sent a non-empty one: read to its end (or to
  // kMaxReplyBytes), or to where the connection broke.
  std::optional<std::string> response;
};

void UploadThreadProc(UploadRequest& request, UploadCall& call);

// The port: the leading decimal digits of the text, as a 16-bit number (0 without
// digits, which is the default HTTP port).
std::uint16_t PortFromText(const std::string& text);

struct PostItems {
  std::string server;       // UTF-8, like every text handed to the HTTP layer
  std::uint16_t port = 0;
  std::string objectPath;  // UTF-8; the request target, sent unchanged
  std::string filePath;    // UTF-8 path of the file to send
  std::string partName;    // ANSI
  const FieldMap* fields = nullptr;
  std::string contentType;
};

// Posts the file and the fields; the reply body, if any, goes to response. Nothing is
// sent when the file cannot be opened or there is no session.
void PostMultipart(const PostItems& items, platform::HttpSession* session, std::optional<std::string>& response);

}  // namespace lumora
