// The two report files of the statistics library: one line per attempt, appended.
#pragma once

#include <string>

// Appends one line to a report file, opened for this line alone: created when
// missing, never truncated, write access, no sharing. The line is stored in the ANSI
// code page and ends with CR LF. False when the file could not be opened or written
// (the line is then lost; nothing else is reported).
bool AppendReportLine(const std::string& path, const std::string& line);

// The whole content of a report file, converted from the ANSI code page; read while
// the file is held without sharing, and then cut to length 0. Empty when the file is
// missing or held by someone else.
std::string TakeReportFile(const std::string& path);
