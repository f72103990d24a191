// The resumable status (update.status): downloaded files kept for a later run.
#include "update/engine/update_engine.h"

// Not built yet: there is never a saved status, and nothing is saved.
int CUpdateEngine::LoadStatus() { return 0; }
int CUpdateEngine::SaveStatusForInstall() { return 0; }
int CUpdateEngine::RemoveStatus() { return 0; }
