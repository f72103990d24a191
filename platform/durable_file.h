// Writes that survive a power cut: the data and the folder entries that name it reach
// the disk before the call returns. For the few files whose loss or half-written state
// would leave an installation that cannot be repaired (the saved status, the
// installation's journal, the files an installation puts in place).
//
// Every function is safe to call from any thread; none keeps state.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the whole file: a temporary file beside it is written and flushed, then
// renamed over the file, and the rename flushed. A reader (or the next start after a
// crash) sees the old content or the new one, never a mix.
bool WriteFileDurably(const std::string& utf8Path, std::string_view content);

// Appends to a file (created when missing) and returns once the bytes, and the file's
// entry in its folder, are on the disk. A cut-off append can leave only a partial tail.
bool AppendFileDurably(const std::string& utf8Path, std::string_view content);

// Deletes a file and returns once its removal is on the disk; true also when there was
// no such file. Never a folder.
bool DeleteFileDurably(const std::string& utf8Path);

// Flushes a file's content and size to the disk.
bool FlushFileToDisk(const std::string& utf8Path);

// Flushes a folder's entries (files created, renamed or deleted in it) to the disk.
// Windows keeps its folder entries in the file system's own journal and has no such
// call for them: there the entries are made durable by the moves themselves.
bool FlushFolderToDisk(const std::string& utf8Folder);

// Moves a file to a new name, replacing a file of that name, and returns once the move
// is on the disk (MoveFileExW with MOVEFILE_WRITE_THROUGH; rename and a flush of the
// folders involved). Never copies across volumes.
bool MoveReplacingDurably(const std::string& existing, const std::string& newName);

}  // namespace platform
