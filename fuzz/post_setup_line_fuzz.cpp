// libFuzzer target: arbitrary bytes as postsetup.dat lines. The parts of a parsed line
// must put the line back together, and a path the folder check lets through must,
// read by the file-system library's own lexical rules, still lie below the folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/engine/post_setup_line.h"

namespace {

constexpr std::string_view kFolder = "/inst/p/";

void CheckLine(std::string_view text) {
  const std::optional<CPostSetupLine> line = CPostSetupLine::Parse(text);
  if (!line) {
    if (!text.empty() && text.front() != '#' && text.find(':') != std::string_view::npos) std::abort();
    return;
  }
  if (line->version.find(':') != std::string::npos || line->command.find(':') != std::string::npos ||
      line->path.find(':') != std::string::npos)
    std::abort();
  std::string joined = line->version + ":" + line->command;
  if (joined.size() < text.size()) joined += ":" + line->path;
  if (joined.size() < text.size()) joined += ":" + line->parameters;
  if (joined != text) std::abort();

  const PostSetupPath path = SubstitutePostSetupPath(line->path, kFolder);
  if (path.folder == PostSetupFolder::kNone && path.path != line->path) std::abort();
  const std::string full = path.folder == PostSetupFolder::kUpdate ? std::string(kFolder) + path.path : path.path;
  if (!IsBelowFolder(full, kFolder)) return;
  std::string slashes = full;
  for (char& c : slashes)
    if (c == '\\') c = '/';
  const std::string normal = std::filesystem::path(slashes).lexically_normal().generic_string();
  if (normal.size() <= kFolder.size() || normal.compare(0, kFolder.size(), kFolder) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start <= bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    CheckLine(bytes.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
