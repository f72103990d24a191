// CDialogHost: the wizard dialog on this target, and the main thread's message loop.
// Windows: the real dialog from template 102 with the system's message loop. Elsewhere:
// the console view, with the notice queue as the loop. Main thread only, apart from the
// notification sink, which the engine calls on its worker thread.
#pragma once

#include <memory>

#include "platform/message_box.h"
#include "update/engine/update_engine.h"

class CDialogHost {
 public:
  // Creates the dialog, hidden.
  explicit CDialogHost(CUpdateEngine& engine);
  ~CDialogHost();
  CDialogHost(const CDialogHost&) = delete;
  CDialogHost& operator=(const CDialogHost&) = delete;

  // The dialog's notification sink; null when the dialog could not be made.
  IUpdateNotify* Notify();
  // Runs the loop until the dialog is destroyed; returns at once without a dialog.
  void RunMessageLoop();
  // The message boxes that must go through the dialog (the console panel asks them in
  // its place); null where the system's boxes are fine (Windows, a log).
  platform::IMessageBox* QuestionBox();

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
