// The failed-report file read back when the library starts: every line holding
// "SendError" names a report to send again, by the values of its object path.
#pragma once

#include <string_view>
#include <vector>

#include "quorbit/qob_event.h"

// The events to queue again from the file's content (UTF-8, lines ending in LF or
// CR LF): for each line that contains "SendError" and a non-empty value after "?ID=",
// the type (decimal after "&type=", 0 without one), action and timestamp. Each value
// ends at the next "&" or the line's end.
std::vector<QobEvent> ParseFailedReports(std::string_view content);
