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

// A message box of the worker, carried to the main thread like a notice, so that the
// question and the panel never share the terminal at once. Not a code of the engine's.
constexpr std::int32_t kConsoleQuestion = -1;
struct ConsoleQuestion {
  const std::string& text;
  const std::string& caption;
  std::uint32_t style;
};

class CConsoleQuestionBox : public platform::IMessageBox {
 public:
  explicit CConsoleQuestionBox(INoticeHandOver& handOver) : m_handOver(handOver) {}
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override {
    ConsoleQuestion question{text, caption, style};
    const int answer =
        m_handOver.HandOver(UpdateNotice{kConsoleQuestion, reinterpret_cast<std::uintptr_t>(&question), 0});
    return answer != 0 ? answer : platform::SafeAnswer(style);  // 0: the window is gone
  }

 private:
  INoticeHandOver& m_handOver;
};

}  // namespace

struct CDialogHost::Impl {
  explicit Impl(CUpdateEngine& e)
      : engine(e),
        view(CConsoleView::ForThisProcess()),
        queue([this](const UpdateNotice& notice) {
          if (notice.code == kConsoleQuestion) {
            const auto* question = reinterpret_cast<const ConsoleQuestion*>(notice.firstValue);
            return view->Ask(question->text, question->caption, question->style);
          }
          const int result = dialog.OnNotice(notice);
          view->Flush();
          return result;
        }),
        dialog(e, *view, &queue),
        questionBox(queue) {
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
  CConsoleQuestionBox questionBox;
};

CDialogHost::CDialogHost(CUpdateEngine& engine) : m_impl(std::make_unique<Impl>(engine)) {}
CDialogHost::~CDialogHost() = default;

IUpdateNotify* CDialogHost::Notify() { return &m_impl->dialog; }

// On a terminal the engine's questions go through the panel; elsewhere they stay the
// system's (scripted answers).
platform::IMessageBox* CDialogHost::QuestionBox() { return m_impl->view->IsTerminal() ? &m_impl->questionBox : nullptr; }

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
