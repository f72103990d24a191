// The line grammar of the server's post-setup script ("postsetup.dat") and the
// substitution of its two path variables: pure text work, no files, no I/O.
//
//   # comment                          (only with "#" in the first position)
//   version:command:path
//   version:command:path:parameters    (the parameters run to the line's end, ":" too)
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct CPostSetupLine {
  std::string version;
  std::string command;
  std::string path;
  std::string parameters;

  // The parts of one line (its line end removed); empty for a comment and for a line
  // without ":". A line with one ":" has a command and an empty path.
  static std::optional<CPostSetupLine> Parse(std::string_view line);

  bool operator==(const CPostSetupLine&) const = default;
};

// Which folder a script path names after substitution.
enum class PostSetupFolder {
  kNone,     // neither variable: the path is refused
  kInstall,  // "${INSTDIR}": the installation folder
  kUpdate,   // "${UPDIR}": a file fetched on demand into the update folder
};

struct PostSetupPath {
  PostSetupFolder folder = PostSetupFolder::kNone;
  // kInstall: every "${INSTDIR}" replaced by the installation folder. kUpdate: every
  // "${UPDIR}" replaced by the empty text, so the path is relative to the update folder
  // (and to the server's base path). kNone: the path unchanged.
  std::string path;
};

// "${INSTDIR}" first; "${UPDIR}" only when the path holds no "${INSTDIR}".
PostSetupPath SubstitutePostSetupPath(std::string_view path, std::string_view installFolder);

// True when the path begins with the folder's text (which ends with a separator) and
// what follows, read with "/" and "\" as separators and "." and ".." as the folder
// itself and its parent, names something strictly below the folder. Purely lexical.
bool IsBelowFolder(std::string_view path, std::string_view folder);
