// Test-only: a folder's files with their contents, to compare installations whole, and
// a folder's files copied into another.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Every file below the folder, by its path relative to it with "/" separators.
std::map<std::string, std::string> ReadFolderTree(const std::string& folder);

// Every entry below the folder as it is itself, a link never followed: a file gives its
// content, a folder "<folder>", a link "<link> " and where it points. Entries below the
// folders named in skip (relative, "/" separated) are left out; the folders themselves
// are kept as folders.
std::map<std::string, std::string> SnapshotFolderTree(const std::string& folder,
                                                      const std::vector<std::string>& skip = {});

// Every file below from into the same place below to, replacing files there and
// making the folders they need; a test failure names what could not be copied. (The
// standard library's recursive copy of mingw-w64 fails on a folder that exists.)
void CopyFolderTree(const std::string& from, const std::string& to);

}  // namespace testing_support
