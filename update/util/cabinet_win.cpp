// Windows backend of the cabinet extraction: SetupIterateCabinetW, whose per-file
// callback routes each file into the target folder. The folders on the way to each file
// are checked for reparse points and held from the routing until the Setup API reports
// the file written, so that none is swapped for a link meanwhile.
#include <windows.h>
#include <setupapi.h>

#include <cwchar>
#include <memory>

#include "platform/win_text.h"
#include "update/util/cabinet.h"

namespace {

thread_local unsigned long t_lastError = 0;

// What the callback needs; lives on ExtractCabinet's stack for the iteration.
struct RoutingContext {
  const std::string* targetFolder;
  const std::string* cabinetPath;
  const LogLineSink* log;
  const CabinetFileGate* gate;
  platform::ConfinedTree* tree;
  std::unique_ptr<platform::ConfinedTree::Hold> hold;  // the current file's folders
  bool refused = false;
};

UINT CALLBACK RouteFile(PVOID context, UINT notification, UINT_PTR first, UINT_PTR) {
  auto* routing = static_cast<RoutingContext*>(context);
  if (notification == SPFILENOTIFY_FILEEXTRACTED) {
    if (routing) routing->hold.reset();
    return NO_ERROR;
  }
  if (notification != SPFILENOTIFY_FILEINCABINET) return NO_ERROR;
  auto* info = reinterpret_cast<FILE_IN_CABINET_INFO_W*>(first);
  if (!routing) return FILEOP_DOIT;
  routing->hold.reset();
  std::string target = RouteCabinetFile(*routing->targetFolder, platform::Narrow(info->NameInCabinet),
                                        *routing->cabinetPath, *routing->log, *routing->gate, *routing->tree);
  if (!target.empty()) {
    bool clear = false;
    routing->hold = routing->tree->HoldPath(target, clear);
    if (!clear) target.clear();  // a link on the way, or at the name
  }
  if (target.empty()) {
    // Windows ends the iteration here with FALSE; Wine skips the file and goes on, so
    // the refusal is remembered as well.
    routing->refused = true;
    SetLastError(ERROR_INVALID_DATA);
    return FILEOP_ABORT;
  }
  const std::wstring wide = platform::Wide(target);
  std::wcsncpy(info->FullTargetName, wide.c_str(), MAX_PATH - 1);
  info->FullTargetName[MAX_PATH - 1] = L'\0';
  return FILEOP_DOIT;
}

}  // namespace

unsigned long CabinetLastError() { return t_lastError; }

int ExtractCabinet(const std::string& targetFolder, const std::string& cabinetPath, const LogLineSink& log,
                   const CabinetFileGate& gate, platform::ConfinedTree* tree) {
  t_lastError = 0;
  if (targetFolder.empty() || cabinetPath.empty()) return 0;
  platform::ConfinedTree unconfined;
  RoutingContext context{&targetFolder, &cabinetPath, &log, &gate, tree ? tree : &unconfined, {}, false};
  const BOOL result = SetupIterateCabinetW(platform::Wide(cabinetPath).c_str(), 0, RouteFile, &context);
  t_lastError = context.refused ? ERROR_INVALID_DATA : GetLastError();
  return result && !context.refused ? 1 : 0;
}
