// CUpdateDlg: the wizard dialog's behaviour, the same on every target: what each notice
// of the engine shows, what Next and Cancel do in each engine state, closing, starting
// the product and opening the web site. It renders through an IDialogView and drives the
// engine only through its Start* requests and queries.
//
// Threads: everything runs on the main (user-interface) thread, apart from Notify,
// which the engine calls on its worker thread: the notice is handed over to the main
// thread, and Notify returns once it was handled there (or at once, with 0, after the
// dialog was destroyed).
#pragma once

#include <atomic>
#include <string>

#include "update/engine/update_engine.h"
#include "update/engine/update_notify.h"
#include "update/ui/dialog_view.h"
#include "update/util/string_ids.h"

// Carries a notice from the worker thread to the main thread and waits until it was
// handled there: a sent window message on Windows, a queue elsewhere.
class INoticeHandOver {
 public:
  virtual ~INoticeHandOver() = default;
  // Worker thread. The handler's result, or 0 once the dialog is gone.
  virtual int HandOver(const UpdateNotice& notice) = 0;
};

// What the dialog starts outside itself. Main thread.
class IDesktop {
 public:
  virtual ~IDesktop() = default;
  // Starts a program in the normal show state; its result is not checked.
  virtual void StartProgram(const std::string& path) = 0;
  // Opens an address in the user's browser; its result is not checked.
  virtual void OpenUrl(const std::string& url) = 0;
};

// The system's: the program started as the shell would, the address through
// OpenUrlInBrowser.
IDesktop& SystemDesktop();

// The product's web site and what the dialog opens there.
inline constexpr const char* kProductWebScheme = "http://";
std::string ProductWebSite();

class CUpdateDlg : public IUpdateNotify {
 public:
  // handOver null: notices are handled on the calling thread (tests drive it so).
  CUpdateDlg(CUpdateEngine& engine, IDialogView& view, INoticeHandOver* handOver = nullptr,
             IDesktop& desktop = SystemDesktop());

  // IUpdateNotify, worker thread: hands the notice to the main thread.
  int Notify(const UpdateNotice& notice) override;

  // The window was made (hidden): icons set, the controls of later steps hidden.
  void OnInitDialog();
  // A notice, on the main thread. 0 as the window procedure answers it.
  int OnNotice(const UpdateNotice& notice);
  void OnNext();
  void OnCancel();
  // The close request (the window's close, or "close the dialog" of a reaction).
  void OnClose();
  // Link 1013 activated.
  void OnLink();
  // The window was minimised: it hides until a notice or message 1324 shows it.
  void OnMinimized();
  // Message 1324. Answers true when handled, false for default processing.
  bool OnShowRequest(std::uintptr_t firstValue, std::intptr_t secondValue);

  bool IsDestroyed() const { return m_destroyed; }
  const std::string& HeaderTitle() const { return m_headerTitle; }
  const std::string& HeaderStep() const { return m_headerStep; }

 private:
  void OnCheckDone();
  void SetStatus(const std::string& text);
  void SetHeaderTexts(UpdateStringId titleId, UpdateStringId stepId);
  void ShowLinkWithLabel(UpdateStringId labelId);
  void StartProduct();
  void Destroy();
  std::string DisplayVersion() const;

  CUpdateEngine& m_engine;
  IDialogView& m_view;
  INoticeHandOver* m_handOver;
  IDesktop& m_desktop;
  std::string m_headerTitle;
  std::string m_headerStep;
  // Set on the main thread when the window goes; read by the worker in Notify, which
  // then hands nothing over.
  std::atomic<bool> m_destroyed{false};
};
