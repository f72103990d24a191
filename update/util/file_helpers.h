// File operations of the installation stages built on IFileOperations, each with an int
// result: non-zero for success, 0 for failure. They show nothing; only DeleteFolderTree
// logs, through the sink its caller gives. Any thread; no shared state.
#pragma once

#include <chrono>
#include <string>

#include "platform/file_tree.h"
#include "update/util/file_operations.h"

// Non-zero when the file or folder exists.
int PathExists(const std::string& path);

// Moves the existing file to the new name, replacing a file of that name (target first,
// as MoveFileEx takes them). No copy across volumes. Non-zero on success.
int MoveReplace(IFileOperations& files, const std::string& newName, const std::string& existingName);

// 1 when the existing file could be opened for writing with no sharing (and was closed
// again, unchanged); 0 when it is missing, in use (platform/file_tree.h says what
// counts) or its path is 260 UTF-16 units or longer.
int CanOpenForWriting(const std::string& path);
// The same, with what the processes hold taken from a snapshot: an installation probes
// every file it replaces, and a pass over all processes per file would cost it dearly.
int CanOpenForWriting(IFileOperations& files, const std::string& path, const platform::FileUseSnapshot& snapshot);

// How long DeleteFolderTree keeps trying to remove a folder that stays blocked.
struct FolderRetryPolicy {
  std::chrono::milliseconds wait{300};
  int maxRetries = 1000;  // 1000 x 300 ms: five minutes per folder
};

// Deletes every file and subfolder, then the folder, retrying its removal as the policy
// says and logging "times:(%d),delete file/path :(%s) \n" per retry. A link (symbolic
// link, junction) inside the tree is removed itself, never followed; a file that cannot
// be deleted stays. 1 when the folder is gone (also when it never existed), 0 otherwise.
int DeleteFolderTree(IFileOperations& files, const std::string& path, const LogLineSink& log = {},
                     const FolderRetryPolicy& policy = {});

// In every direct subfolder of the root, renames the old file name to the new one (no
// replacing; a missing file is skipped silently). Links are skipped. 1, or 0 for an
// empty root.
int RenameInSubfolders(IFileOperations& files, const std::string& root, const std::string& oldName,
                       const std::string& newName);
