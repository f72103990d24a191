// The updater program. Its exit code is 0 in every mode: outcomes reach the starter
// through the status reports, the logs and the install settings.
#include "platform/program_entry.h"
#include "update/ui/update_app.h"

int ProgramMain(std::vector<std::string> args) {
  CUpdateApp app;
  if (app.InitInstance(args)) app.RunMessageLoop();
  app.ExitInstance();
  return 0;
}
