// CUpdateApp: the application object of the updater. InitInstance hands the command
// line and the dialog's notification sink to the engine; ExitInstance shuts the
// engine down. Main thread only.
#pragma once

#include <string>
#include <vector>

class IUpdateNotify;

class CUpdateApp {
 public:
  virtual ~CUpdateApp() = default;
  // 1 when the process must run its message loop, 0 when it must end.
  virtual int InitInstance(const std::vector<std::string>& args);
  // The dialog's loop until it closes; returns at once while there is no dialog.
  virtual void RunMessageLoop();
  virtual int ExitInstance();

 protected:
  IUpdateNotify* m_notify = nullptr;  // the wizard dialog's sink, when one exists
};
