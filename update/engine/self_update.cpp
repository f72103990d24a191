// The updater replacing its own program file.
#include "update/engine/update_engine.h"

// Not built yet.
int CUpdateEngine::InstallSelf(int /*withWindow*/) { return 0; }
int CUpdateEngine::PrepareSelfUpdate() { return 0; }
