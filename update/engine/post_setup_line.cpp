/*
 * Splits a script line into its parts, turns its path variable into a folder and judges by text
 * alone whether a path stays inside a folder. The three steps belong together in that order:
 * substitution accepts whatever follows the variable, so "${INSTDIR}..\x" passes it and is caught
 * only by IsBelowFolder.
 */
#include "update/engine/post_setup_line.h"

namespace {

constexpr std::string_view kInstallVariable = "${INSTDIR}";
constexpr std::string_view kUpdateVariable = "${UPDIR}";

// Every occurrence replaced; false when there was none.
bool ReplaceAll(std::string& text, std::string_view variable, std::string_view value) {
  bool found = false;
  // The search goes on behind the inserted value, so a value that itself holds the variable is not
  // replaced again and the loop ends.
  for (std::size_t at = text.find(variable); at != std::string::npos; at = text.find(variable, at + value.size())) {
    text.replace(at, variable.size(), value);
    found = true;
  }
  return found;
}

}  // namespace

std::optional<CPostSetupLine> CPostSetupLine::Parse(std::string_view line) {
  if (line.empty() || line.front() == '#') return std::nullopt;
  const std::size_t first = line.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  CPostSetupLine parsed;
  parsed.version = line.substr(0, first);
  const std::size_t second = line.find(':', first + 1);
  if (second == std::string_view::npos) {
    parsed.command = line.substr(first + 1);
    return parsed;
  }
  parsed.command = line.substr(first + 1, second - first - 1);
  const std::size_t third = line.find(':', second + 1);
  if (third == std::string_view::npos) {
    parsed.path = line.substr(second + 1);
  } else {
    parsed.path = line.substr(second + 1, third - second - 1);
    parsed.parameters = line.substr(third + 1);
  }
  return parsed;
}

PostSetupPath SubstitutePostSetupPath(std::string_view path, std::string_view installFolder) {
  PostSetupPath result{PostSetupFolder::kNone, std::string(path)};
  if (ReplaceAll(result.path, kInstallVariable, installFolder))
    result.folder = PostSetupFolder::kInstall;
  else if (ReplaceAll(result.path, kUpdateVariable, ""))
    result.folder = PostSetupFolder::kUpdate;
  return result;
}

bool IsBelowFolder(std::string_view path, std::string_view folder) {
  if (folder.empty() || path.substr(0, folder.size()) != folder) return false;
  const std::string_view rest = path.substr(folder.size());
  int depth = 0;
  // The last segment sets end to rest.size(), so start becomes one more than that and ends the
  // loop.
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view segment = rest.substr(start, end - start);
    // Windows drops trailing blanks and dots from a name (".. " is ".."): a name of
    // dots alone counts as the parent, whatever follows them.
    while (!segment.empty() && segment.back() == ' ') segment.remove_suffix(1);
    const bool dotsOnly = !segment.empty() && segment.find_first_not_of('.') == std::string_view::npos;
    if (dotsOnly && segment.size() >= 2) {
      // Refused at the first step above the folder, even if later segments lead back: "..\P\x"
      // gives -1 at once.
      if (--depth < 0) return false;
    } else if (!segment.empty() && !dotsOnly) {
      ++depth;
    }
    start = end + 1;
  }
  // Depth 0 is the folder itself: "bin\.." counts 1, then 0, and an empty rest stays at 0.
  return depth > 0;
}
