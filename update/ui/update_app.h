// CUpdateApp: the application object of the updater. InitInstance creates the wizard
// dialog hidden and hands the command line and the dialog's notification sink to the
// engine; RunMessageLoop runs the dialog until it is destroyed; ExitInstance shuts the
// engine down. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "update/ui/dialog_host.h"

class CUpdateApp {
 public:
  CUpdateApp();
  virtual ~CUpdateApp();
  // 1 when the process must run its message loop, 0 when it must end.
  virtual int InitInstance(const std::vector<std::string>& args);
  virtual void RunMessageLoop();
  // Shuts the engine down. When its worker could not be ended, the process ends here,
  // after the logs: the worker still uses the process's objects.
  virtual int ExitInstance();

 private:
  std::unique_ptr<CDialogHost> m_dialog;
};
