#include "update/util/cabinet.h"

#include "platform/filesystem.h"
#include "platform/text.h"
#include "update/util/folder_paths.h"

namespace {

constexpr std::size_t kMaxTargetUnits = 259;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder and its missing parents, one level at a time, outermost first.
bool MakeFolders(platform::ConfinedTree& tree, std::string folder) {
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  if (folder.empty()) return false;
  if (const auto kind = tree.Kind(folder)) return *kind == platform::TreeEntryKind::kFolder;
  std::string parent;
  GetParentPath(folder, parent);
  if (!parent.empty() && parent.size() < folder.size() && !MakeFolders(tree, parent)) return false;
  return tree.MakeFolder(folder);
}

}  // namespace

bool IsSafeCabinetEntryName(const std::string& name) {
  if (name.empty() || IsSeparator(name.front())) return false;
  // A drive ("C:x") or an alternate stream ("file:stream").
  if (name.find(':') != std::string::npos) return false;
  // Compares whole segments: "a\..\b" is refused at its second segment, while "..x" passes.
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::string ComposeCabinetTarget(const std::string& targetFolder, const std::string& nameInCabinet) {
  std::string full = targetFolder;
  if (full.empty() || !IsSeparator(full.back())) full += platform::kPathSeparator;
  for (const char c : nameInCabinet) full.push_back(IsSeparator(c) ? platform::kPathSeparator : c);
  // Cut before the gate is asked, so the gate judges the name that is really used.
  return platform::text::TruncateUtf16(full, kMaxTargetUnits);
}

std::string RouteCabinetFile(const std::string& targetFolder, const std::string& nameInCabinet,
                             const std::string& cabinetPath, const LogLineSink& log, const CabinetFileGate& gate,
                             platform::ConfinedTree& tree) {
  MakeFolders(tree, targetFolder);  // once per file, whether or not it exists
  if (!IsSafeCabinetEntryName(nameInCabinet)) {
    if (log) log("[error]refused cabinet entry " + nameInCabinet + " in " + cabinetPath + ": outside the target folder.");
    return {};
  }
  const std::string full = ComposeCabinetTarget(targetFolder, nameInCabinet);
  if (gate && !gate(full)) {
    if (log) log("[error]refused cabinet entry " + nameInCabinet + " in " + cabinetPath + ".");
    return {};
  }
  // Folder parts inside the name, below the target folder.
  const std::string folder = FolderOfPath(full);
  if (!folder.empty() && !MakeFolders(tree, folder)) return {};
  return full;
}
