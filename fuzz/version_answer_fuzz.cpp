// libFuzzer target: arbitrary bytes as the server's version answer. Read in one piece or
// cut anywhere, the answer must come out the same.
#include <cstdlib>

#include "update/engine/version_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = data[0] % size;  // the first byte chooses where the arrival is cut
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  VersionAnswer whole, pieces;
  CVersionAnswerReader wholeReader(whole), piecesReader(pieces);
  const bool wholeRead = wholeReader.Feed(bytes) && wholeReader.Finish();
  const bool piecesRead = piecesReader.Feed(bytes.substr(0, cut)) && piecesReader.Feed(bytes.substr(cut)) &&
                          piecesReader.Finish();
  if (wholeRead != piecesRead) std::abort();
  if (wholeRead && (whole.version != pieces.version || whole.updaterVersion != pieces.updaterVersion ||
                    whole.displayVersion != pieces.displayVersion || whole.token != pieces.token))
    std::abort();
  return 0;
}
