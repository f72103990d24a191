#include "lumora/upload_worker.h"

#include <cstdio>
#include <cstring>

#include "lumora/image_files.h"
#include "lumora/prepare_image.h"
#include "platform/filesystem.h"
#include "platform/http_client.h"
#include "platform/text.h"

namespace lumora {
namespace {

std::string AnsiToUtf8(const std::string& ansi) {
  return platform::text::FromCodePage(platform::text::AnsiCodePage(), ansi, false).value_or(std::string());
}

std::string Utf8ToAnsi(const std::string& utf8) {
  return platform::text::ToCodePage(platform::text::AnsiCodePage(), utf8).value_or(std::string());
}

// Beyond what the preparation's texts may hold, a picture path is refused outright.
bool UsablePicturePath(const std::optional<std::string>& ansiPath) {
  // The limits count ANSI bytes, so this check comes before the conversion to UTF-8, where a
  // character may take more bytes.
  if (!ansiPath || ansiPath->size() > kMaxPathBytes) return false;
  const auto dot = ansiPath->rfind('.');
  return dot == std::string::npos || ansiPath->size() - dot <= kMaxExtensionBytes;
}

const char* ContentTypeFor(int type) {
  switch (type) {
    case kImageGif: return "image/gif";
    case kImageJpg:
    // The type is picked from the original picture, and a bitmap normally travels as the JPEG made
    // from it.
    case kImageBmp: return "image/jpeg";
    default: return nullptr;
  }
}

// Head, then the file's bytes as measured, then the tail, handed out piece by piece.
class BodyStream {
 public:
  BodyStream(std::string head, std::FILE* file, std::uint64_t fileLength, std::string tail)
      : m_head(std::move(head)), m_file(file), m_fileLeft(fileLength), m_tail(std::move(tail)) {}

  // Call this before the first Fill, which counts m_fileLeft down.
  std::uint64_t Length() const { return m_head.size() + m_fileLeft + m_tail.size(); }

  // Fills the buffer across the joins of the three parts and returns the byte count, 0 at the end
  // or -1 on a short file. With a head of 200, a file of 1,000 and a tail of 46 bytes, a buffer of
  // 1,000 takes 200 + 800, then 200 + 46, then 0. Bytes added to the file after it was measured
  // are not sent.
  long Fill(void* buffer, std::size_t capacity) {
    auto* out = static_cast<char*>(buffer);
    std::size_t filled = 0;
    while (filled < capacity) {
      if (m_headAt < m_head.size()) {
        filled += Copy(m_head, m_headAt, out + filled, capacity - filled);
      } else if (m_fileLeft > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - filled, m_fileLeft));
        const std::size_t got = std::fread(out + filled, 1, want, m_file);
        if (got == 0) return -1;  // the file shrank since it was measured: the announced length would be a lie
        filled += got;
        m_fileLeft -= got;
      } else if (m_tailAt < m_tail.size()) {
        filled += Copy(m_tail, m_tailAt, out + filled, capacity - filled);
      } else {
        break;
      }
    }
    return static_cast<long>(filled);
  }

 private:
  static std::size_t Copy(const std::string& text, std::size_t& at, char* out, std::size_t capacity) {
    const std::size_t n = std::min(capacity, text.size() - at);
    std::memcpy(out, text.data() + at, n);
    at += n;
    return n;
  }

  std::string m_head;
  std::size_t m_headAt = 0;
  std::FILE* m_file;
  std::uint64_t m_fileLeft;
  std::string m_tail;
  std::size_t m_tailAt = 0;
};

// The reply body as received: read to its end, cut at kMaxReplyBytes, and when the
// transfer breaks off, the bytes that came before the break.
std::string ReadReply(platform::HttpRequest& request) {
  std::string body;
  char piece[0x10000];
  while (body.size() < kMaxReplyBytes) {
    const long n = request.Read(piece, std::min(sizeof piece, kMaxReplyBytes - body.size()));
    if (n <= 0) break;
    body.append(piece, static_cast<std::size_t>(n));
  }
  return body;
}

}  // namespace

std::uint16_t PortFromText(const std::string& text) {
  std::uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Masking at each digit gives the whole number modulo 65,536 and keeps the sum within 32 bits
    // however long the text is: "70000" reaches 7,000, then 70,000, which becomes 4,464.
    port = (port * 10 + static_cast<std::uint32_t>(c - '0')) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(port);
}

void PostMultipart(const PostItems& items, platform::HttpSession* session, std::optional<std::string>& response) {
  std::FILE* file = platform::OpenFile(items.filePath, "rb");
  if (!file) return;
  struct Closer {
    std::FILE* file;
    ~Closer() { std::fclose(file); }
  } closer{file};
  const std::int64_t fileLength = GetFileSizeOf(items.filePath);
  if (fileLength < 0 || !session) return;

  static const FieldMap kNoFields;
  BodyStream body(BuildBodyHead(kBoundary, Utf8ToAnsi(UploadFileName(items.filePath)),
                                items.fields ? *items.fields : kNoFields, items.partName, items.contentType),
                  file, static_cast<std::uint64_t>(fileLength), BuildBodyTail(kBoundary));

  auto connection = platform::HttpConnection::Open(*session, items.server, items.port);
  if (!connection) return;
  auto request = platform::HttpRequest::OpenPost(*connection, items.objectPath);
  if (!request) return;
  const std::string headers = BuildRequestHeaders(kBoundary);
  for (std::size_t start = 0; start < headers.size();) {
    const std::size_t end = headers.find("\r\n", start);
    request->AddHeaderIfNew(headers.substr(start, end - start));
    start = end + 2;
  }
  // Whatever the status, a body is the server's answer (an error page included).
  if (!request->SendWithBody(body.Length(), [&body](void* buffer, std::size_t capacity) {
        return body.Fill(buffer, capacity);
      }))
    return;
  std::string reply = ReadReply(*request);
  if (!reply.empty()) response = std::move(reply);
}

void UploadThreadProc(UploadRequest& request, UploadCall& call) {
  if (!request.server || !request.port || !request.objectPath) {
    call.SetResultCode(kResultMissingArgument);
    return;
  }
  // A missing or over-long picture path cannot be prepared or named: refused.
  if (!UsablePicturePath(request.imageFile)) {
    call.SetResultCode(kResultUnusablePicturePath);
    return;
  }
  const std::string picture = AnsiToUtf8(*request.imageFile);

  PostItems items;
  items.server = AnsiToUtf8(*request.server);
  items.port = PortFromText(*request.port);
  items.objectPath = AnsiToUtf8(*request.objectPath);
  items.filePath = picture;
  items.partName = request.partName.value_or(std::string());
  items.fields = request.fields;

  // A failed preparation does not stop the upload: the original is tried, and the recorded code
  // matters only if no reply comes.
  const std::string prepared = PrepareImage(picture, call);
  const bool sendTemporary = !prepared.empty() && prepared.front() == '_';
  if (sendTemporary) items.filePath = call.basePath;  // taken before classifying again overwrites it

  const char* contentType = ContentTypeFor(ClassifyImageFile(picture, call));
  if (contentType) {
    items.contentType = contentType;
    request.response.reset();
    PostMultipart(items, request.session, request.response);
  } else {
    call.SetResultCode(kResultUnsupportedType);
  }
  // PostMultipart has closed the file by now, which Windows normally requires before a delete.
  if (sendTemporary) DeleteIfExists(items.filePath);
}

}  // namespace lumora
