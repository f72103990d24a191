// Plain file operations of the installation stages, each with an int result: non-zero
// for success, 0 for failure. They show nothing and log nothing.
#pragma once

#include <string>

// Non-zero when the file or folder exists.
int PathExists(const std::string& path);

// Moves the existing file to the new name, replacing a file of that name (target first,
// as MoveFileEx takes them). No copy across volumes. Non-zero on success.
int MoveReplace(const std::string& newName, const std::string& existingName);
