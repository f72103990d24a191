// The statistics library's local text files: the two report files (one line per
// attempt, appended) and its log. Lines are stored in the ANSI code page and end with
// CR LF; every file is opened for one operation alone, without sharing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends one line to a file: created when missing, never truncated, no sharing. With a
// limit, a file that the line would take past it first loses its oldest lines, down to
// half the limit, so that it stays bounded; droppedLines (when given) tells how many.
// False when the file could not be opened or written (the line is then lost).
bool AppendReportLine(const std::string& path, const std::string& line, std::uint64_t limit = 0,
                      std::size_t* droppedLines = nullptr);

// The content of a report file, converted from the ANSI code page, read while the file
// is held without sharing and then cut to length 0. Only its newest limit bytes are
// read (from the first line that starts among them): droppedBytes tells how many older
// bytes went unread. Empty when the file is missing or held by someone else.
std::string TakeReportFile(const std::string& path, std::uint64_t limit, std::uint64_t* droppedBytes = nullptr);

// One line of the library's log ("yyyy-mm-dd hh:mm:ss " and the message), kept below
// its limit like a report file; also given to the debugger output. Safe from any thread.
void QobLog(const std::string& logPath, const std::string& message);
