#include "update/ui/update_app.h"

#include <cstdio>
#include <cstdlib>

#include "update/engine/update_engine.h"
#include "update/net/update_log.h"

CUpdateApp::CUpdateApp(const UpdateServices& services) : m_services(services) {}
CUpdateApp::~CUpdateApp() = default;

int CUpdateApp::InitInstance(const std::vector<std::string>& args) {
  UpdateServices services = m_services;
  if (!services.messageBox) services.messageBox = &m_questions;
  CUpdateEngine& engine = CUpdateEngine::Instance(services);
  m_dialog = std::make_unique<CDialogHost>(engine);
  // Before the engine runs: its worker asks from then on.
  if (services.messageBox == &m_questions) m_questions.ForwardTo(m_dialog->QuestionBox());
  return engine.Run(args, m_dialog->Notify());
}

void CUpdateApp::RunMessageLoop() {
  if (m_dialog) m_dialog->RunMessageLoop();
}

int CUpdateApp::ExitInstance() {
  CUpdateEngine& engine = CUpdateEngine::Instance();
  engine.Shutdown();
  if (engine.WorkerStillRunning()) {
    // Exit would destroy the engine and the HTTP client under the worker. The logs are
    // on disk line by line; only the buffered output needs writing.
    CUpdateLog::Instance().Close();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
