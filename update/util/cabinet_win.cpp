// Windows backend of the cabinet extraction: SetupIterateCabinetW, whose per-file
// callback routes each file into the target folder.
#include <windows.h>
#include <setupapi.h>

#include <cwchar>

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
  bool refused = false;
};

UINT CALLBACK RouteFile(PVOID context, UINT notification, UINT_PTR first, UINT_PTR) {
  if (notification != SPFILENOTIFY_FILEINCABINET) return NO_ERROR;
  auto* routing = static_cast<RoutingContext*>(context);
  auto* info = reinterpret_cast<FILE_IN_CABINET_INFO_W*>(first);
  if (!routing) return FILEOP_DOIT;
  const std::string target = RouteCabinetFile(*routing->targetFolder, platform::Narrow(info->NameInCabinet),
                                              *routing->cabinetPath, *routing->log, *routing->gate);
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
                   const CabinetFileGate& gate) {
  t_lastError = 0;
  if (targetFolder.empty() || cabinetPath.empty()) return 0;
  RoutingContext context{&targetFolder, &cabinetPath, &log, &gate};
  const BOOL result = SetupIterateCabinetW(platform::Wide(cabinetPath).c_str(), 0, RouteFile, &context);
  t_lastError = context.refused ? ERROR_INVALID_DATA : GetLastError();
  return result && !context.refused ? 1 : 0;
}
