// File-system helpers that C++20's std::filesystem does not give portably:
// UTF-8 paths on both targets, C streams by UTF-8 path, the folder separator, and
// making sure the current user can write a folder tree.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// fopen with a UTF-8 path (a wide path on Windows). Null on failure.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);

// Writes a whole file atomically: a temporary file beside it, then a rename over it.
bool WriteFileAtomically(const std::string& utf8Path, std::string_view content);

// Moves a file to a new name on the same volume, replacing a file of that name
// (MoveFileExW with MOVEFILE_REPLACE_EXISTING only; rename). False on failure.
bool MoveReplaceFile(const std::string& newUtf8Path, const std::string& existingUtf8Path);

// Copies a file over another, replacing it (CopyFileW; std::filesystem on Linux).
// std::filesystem::copy_file with overwrite_existing cannot be used for this on
// Windows: mingw-w64's library takes every two files there for the same file and
// refuses whenever the target exists. False on failure.
bool CopyFileReplacing(const std::string& sourceUtf8Path, const std::string& targetUtf8Path);

// The path in its short (8.3) form where the file system has one (Windows), else the
// path as given; also as given when it cannot be shortened (a missing file).
std::string ShortPathForm(const std::string& utf8Path);

// Reads a whole file; false when it cannot be opened.
bool ReadWholeFile(const std::string& utf8Path, std::string& content);

// What EnsureUserCanWrite did, for the caller's log.
struct WriteAccessReport {
  int foldersVisited = 0;
  int foldersGranted = 0;      // write access added for the current user
  int foldersNotOwned = 0;     // lacking write access but not ours to change: left alone
  int failures = 0;            // a change that the system refused
  bool rootFound = false;
};

// Makes sure the current user can write the folder and every folder below it,
// changing nothing else: on Linux the owner's write bit is added to folders that the
// user owns; on Windows the current user is granted modify access on the folder,
// inherited below. Nobody else gains any right. Symbolic links are not followed.
WriteAccessReport EnsureUserCanWrite(const std::string& folder);

}  // namespace platform
