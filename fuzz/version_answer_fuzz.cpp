// libFuzzer target: arbitrary bytes as the server's version answer. Read in one piece or
// cut anywhere, the answer must come out the same, refused for the same reason, and an
// answer that is taken stays within its bounds.
#include <cstdlib>

#include "platform/text.h"
#include "update/engine/version_answer.h"

namespace {

bool Same(const VersionAnswer& a, const VersionAnswer& b) {
  return a.version == b.version && a.updaterVersion == b.updaterVersion && a.displayVersion == b.displayVersion &&
         a.token == b.token;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose where the arrival is cut and how small its pieces are.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t cut = bytes.empty() ? 0 : data[0] % bytes.size();
  const std::size_t piece = 1 + data[1] % 16;
  VersionAnswer whole, halves, pieces;
  CVersionAnswerReader wholeReader(whole), halvesReader(halves), piecesReader(pieces);
  const bool wholeRead = wholeReader.Feed(bytes) && wholeReader.Finish();
  const bool halvesRead = halvesReader.Feed(bytes.substr(0, cut)) && halvesReader.Feed(bytes.substr(cut)) &&
                          halvesReader.Finish();
  bool piecesRead = true;
  for (std::size_t at = 0; piecesRead && at < bytes.size(); at += piece) piecesRead = piecesReader.Feed(bytes.substr(at, piece));
  piecesRead = piecesRead && piecesReader.Finish();
  if (wholeRead != halvesRead || wholeRead != piecesRead) std::abort();
  if (wholeReader.Error() != halvesReader.Error() || wholeReader.Error() != piecesReader.Error()) std::abort();
  if (!wholeRead) return 0;
  if (!Same(whole, halves) || !Same(whole, pieces)) std::abort();
  if (bytes.size() > kVersionAnswerMaxBytes) std::abort();
  if (platform::text::Utf16Length(whole.version) > kVersionTextMaxChars ||
      platform::text::Utf16Length(whole.updaterVersion) > kVersionTextMaxChars)
    std::abort();
  for (const std::string* value : {&whole.version, &whole.updaterVersion, &whole.displayVersion, &whole.token}) {
    if (value->size() > 3 * kVersionAnswerMaxLineBytes) std::abort();
    if (!value->empty() && (value->front() == ' ' || value->back() == ' ' || value->back() == '\n')) std::abort();
  }
  return 0;
}
