// The lines of the report files, and the failed-report file read back when the library
// starts.
//
// A line is a prefix and the report's object path. The user text in it (the ID value)
// is percent-encoded where a byte could end the line, end the value or change with the
// code page (control characters, blanks, "%", "&", and every non-ASCII byte), so that
// no text of the client can split a line or forge a value, and it reads back as it was.
// The other values are the library's own (digits, hexadecimal).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorbit/qob_event.h"

inline constexpr std::string_view kQobSentPrefix = "SendOk ";
inline constexpr std::string_view kQobFailedPrefix = "SendError ";
// A report that was still waiting for a user when the library stopped: its ID is empty,
// and it waits again at the next start.
inline constexpr std::string_view kQobWaitingPrefix = "SendWait ";

std::string EscapeCacheValue(std::string_view text);
std::string UnescapeCacheValue(std::string_view text);

struct FailedReport {
  QobEvent event;
  std::string id;  // as it was when the line was written
  bool waiting = false;
};

// The reports to queue again from the file's content (lines ending in LF or CR LF), in
// their order: every "SendError " line with a non-empty ID and every "SendWait " line.
// The ID runs from the first "?ID=" to the next "&"; the type (decimal, as the C
// run-time reads it), the action and the timestamp are the last ones of the line, so
// that whatever stands before them cannot stand in for them. A line without a type or
// an action is no report: dropped, and counted in malformed.
std::vector<FailedReport> ParseFailedReports(std::string_view content, std::size_t* malformed = nullptr);
