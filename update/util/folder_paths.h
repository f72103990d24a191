// Creating missing folders and cutting paths, for every stage that writes files.
#pragma once

#include <string>

class IFileOperations;

// 1 when the folder exists afterwards, creating missing parents one level at a time;
// 0 otherwise. Fails (instead of recursing without end) when the parent chain runs out.
int CreateFolderTree(const std::string& path);
// The same for the installation stages: each folder made through their file operations.
int CreateFolderTree(IFileOperations& files, const std::string& path);

// The part of the path before its last backslash, or, without one, before its last
// forward slash; empty without either. Always 1. The result is at most 259 UTF-16 units,
// the size of the buffer the callers keep it in.
int GetParentPath(const std::string& path, std::string& parent);

// The text up to and including its last separator (backslash, else forward slash);
// empty when there is none. This is how an uninstaller path names its folder.
std::string FolderOfPath(const std::string& path);

// The updater's per-user folders under the user's Documents folder, each ending with a
// separator: "kovra\im\update\" for everything fetched from the server and
// "kovra\im\" for the logs and the saved status. Both are created when missing; both
// are empty when the user has no Documents folder.
struct UserFolders {
  std::string update;
  std::string data;
};
UserFolders PrepareUserFolders();
// The data folder alone, created when missing: the logs need no update folder, and one
// made again by a log line would outlive the clean-up after an installation.
std::string PrepareDataFolder();

// The path with every "\" and "/" turned into the local separator: names in the
// product's lists use backslashes.
std::string ToLocalSeparators(std::string path);
