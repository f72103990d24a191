// The wizard dialog in the console: the console view, the notice queue, and a loop that
// handles notices and button presses until the dialog is destroyed.
#include "update/ui/dialog_host.h"

#include "update/ui/console_view.h"
#include "update/ui/notice_queue.h"
#include "update/ui/update_dlg.h"

namespace {

// How long the loop waits for a notice before it looks at the keys again: a notice
// ends the wait at once, a key waits at most this long.
constexpr auto kLoopWait = std::chrono::milliseconds(100);

}  // namespace

struct CDialogHost::Impl {
  explicit Impl(CUpdateEngine& e)
      : engine(e),
        view(CConsoleView::ForThisProcess()),
        queue([this](const UpdateNotice& notice) {
          const int result = dialog.OnNotice(notice);
          view->Flush();
          return result;
        }),
        dialog(e, *view, &queue) {
    dialog.OnInitDialog();
  }

  void Press(WizardPress press) {
    switch (press) {
      case WizardPress::Next: dialog.OnNext(); break;
      case WizardPress::Cancel: dialog.OnCancel(); break;
      case WizardPress::Close: dialog.OnClose(); break;
      case WizardPress::Link: dialog.OnLink(); break;
      case WizardPress::StartProduct:
      case WizardPress::ShowDetails: {
        const int id = press == WizardPress::StartProduct ? kIdStartProduct : kIdShowDetails;
        view->SetControlChecked(id, !view->IsControlChecked(id));
        break;
      }
    }
  }

  CUpdateEngine& engine;
  std::unique_ptr<CConsoleView> view;
  CNoticeQueue queue;
  CUpdateDlg dialog;
};

CDialogHost::CDialogHost(CUpdateEngine& engine) : m_impl(std::make_unique<Impl>(engine)) {}
CDialogHost::~CDialogHost() = default;

IUpdateNotify* CDialogHost::Notify() { return &m_impl->dialog; }

void CDialogHost::RunMessageLoop() {
  Impl& impl = *m_impl;
  while (!impl.dialog.IsDestroyed()) {
    impl.queue.HandlePending(kLoopWait);
    impl.view->Flush();
    if (impl.dialog.IsDestroyed()) break;
    const bool waitingForUser =
        impl.view->IsDialogVisible() && !impl.queue.HasPending() && impl.engine.IsWorkerIdle();
    if (const auto press = impl.view->NextPress(waitingForUser, std::chrono::milliseconds(0))) {
      impl.Press(*press);
    } else if (waitingForUser && impl.view->ScriptUsedUp()) {
      impl.view->Say("no more button presses: closing");
      impl.dialog.OnClose();
    }
    impl.view->Flush();
  }
  impl.queue.Close();
}
