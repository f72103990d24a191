// Test-only: a folder's files with their contents, to compare installations whole.
#pragma once

#include <map>
#include <string>

namespace testing_support {

// Every file below the folder, by its path relative to it with "/" separators.
std::map<std::string, std::string> ReadFolderTree(const std::string& folder);

}  // namespace testing_support
