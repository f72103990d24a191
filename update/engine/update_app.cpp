/*
 * Passes start and end on to the process-wide engine; the message loop returns at once.
 */
#include "update/engine/update_app.h"

#include "update/engine/update_engine.h"

int CUpdateApp::InitInstance(const std::vector<std::string>& args) {
  return CUpdateEngine::Instance().Run(args, m_notify);
}

void CUpdateApp::RunMessageLoop() {}

int CUpdateApp::ExitInstance() {
  CUpdateEngine::Instance().Shutdown();
  return 0;
}
