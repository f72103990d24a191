// The updater's string table by id (string_ids.h), as UTF-8 text. The same table is
// compiled into the Windows program's resources.
#pragma once

#include <string>

#include "update/util/string_ids.h"

// The text of a string resource; empty for an id the table lacks.
const char* LoadUpdateString(UpdateStringId id);

// A printf format with its conversions filled.
std::string FormatText(const char* format, ...);

// A table string with its own printf conversions filled, e.g. kStringNewVersion
// ("...%s(%s)...") with two C strings. The arguments must match the table's conversions.
template <typename... Arguments>
std::string FormatUpdateString(UpdateStringId id, Arguments... arguments) {
  return FormatText(LoadUpdateString(id), arguments...);
}
