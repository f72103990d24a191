// How this target's file system tells relative file names apart. Two names get the
// same key exactly when they name one file below a folder:
//   both targets: "\" and "/" both separate folders; empty and "." parts name nothing;
//   Windows: letters compare without regard to case (the system's upper-case mapping)
//            and a part's trailing dots and blanks are no part of its name;
//   Linux:   the rest compares byte for byte.
// The key is the name's parts joined with "\". Any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whose rules: this target's, or Windows' wherever the code runs (a tool on Linux that
// checks what Windows machines will get; beyond ASCII, letters then compare as they are
// unless the code runs on Windows).
enum class FileNameRules { kThisSystem, kWindows };

// Writes the key of a UTF-8 relative name into key (its capacity is reused).
void FileNameKey(std::string_view relativeUtf8, std::string& key, FileNameRules rules = FileNameRules::kThisSystem);
std::string FileNameKey(std::string_view relativeUtf8, FileNameRules rules = FileNameRules::kThisSystem);

namespace detail {
// Backend: whether names differ by case, and the fold that makes them compare alike.
bool FileNamesIgnoreCase();
void FoldFileNameCase(std::string& utf8);
}  // namespace detail

}  // namespace platform
