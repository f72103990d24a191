// CUpdateApp: the application object of the updater. InitInstance creates the wizard
// dialog hidden and hands the command line and the dialog's notification sink to the
// engine; RunMessageLoop runs the dialog until it is destroyed; ExitInstance shuts the
// engine down. The engine is the process's, made with the services the application was
// given (the system's by default). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "update/engine/update_services.h"
#include "update/ui/dialog_host.h"

class CUpdateApp {
 public:
  explicit CUpdateApp(const UpdateServices& services = {});
  virtual ~CUpdateApp();
  // 1 when the process must run its message loop, 0 when it must end.
  virtual int InitInstance(const std::vector<std::string>& args);
  virtual void RunMessageLoop();
  // Shuts the engine down. When its worker could not be ended, the process ends here,
  // after the logs: the worker still uses the process's objects.
  virtual int ExitInstance();

 private:
  // The engine's message boxes when the application was given none: the dialog's own
  // where it has them, else the system's. Set before the engine runs; any thread asks.
  class CQuestions : public platform::IMessageBox {
   public:
    void ForwardTo(platform::IMessageBox* box) { m_box = box; }
    int Show(const std::string& text, const std::string& caption, std::uint32_t style) override {
      return (m_box ? *m_box : platform::SystemMessageBox()).Show(text, caption, style);
    }

   private:
    platform::IMessageBox* m_box = nullptr;
  };

  UpdateServices m_services;
  CQuestions m_questions;
  std::unique_ptr<CDialogHost> m_dialog;
};
