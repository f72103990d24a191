// Making sure the updater can replace the product's files when it runs without
// administrator rights. The current user alone is given write access, only where it
// lacks it; nobody else gains anything, and no command line is built from the path.
#include "platform/filesystem.h"
#include "update/engine/update_engine.h"
#include "update/net/update_log.h"
#include "update/util/folder_paths.h"

int CUpdateEngine::GrantInstallFolderAccess() {
  std::string folder;
  GetParentPath(m_config.m_installFolder, folder);
  if (folder.empty()) return 1;
  const platform::WriteAccessReport report = Files().GrantWriteAccess(folder);
  if (!report.rootFound) {
    Log().Write("[info]install folder %s not found; access left unchanged.", folder.c_str());
    return 1;
  }
  Log().Write(
      "[info]install folder access: %d folders checked, %d given write access for the current user, "
      "%d not owned left unchanged, %d refused.",
      report.foldersVisited, report.foldersGranted, report.foldersNotOwned, report.failures);
  return 1;
}
