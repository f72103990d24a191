// Creating missing folders and cutting paths, for every stage that writes files.
#pragma once

#include <string>

// 1 when the folder exists afterwards, creating missing parents one level at a time;
// 0 otherwise. Fails (instead of recursing without end) when the parent chain runs out.
int CreateFolderTree(const std::string& path);

// The part of the path before its last backslash, or, without one, before its last
// forward slash; empty without either. Always 1. The result is at most 259 UTF-16 units,
// the size of the buffer the callers keep it in.
int GetParentPath(const std::string& path, std::string& parent);

// The text up to and including its last separator (backslash, else forward slash);
// empty when there is none. This is how an uninstaller path names its folder.
std::string FolderOfPath(const std::string& path);
