// Test-only: a folder's files with their contents, to compare installations whole.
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

}  // namespace testing_support
