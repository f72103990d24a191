// The updater's string table by number (2000-2053), as UTF-8 text. The same table is
// compiled into the Windows program's resources.
#pragma once

#include <string>

// The text of a string resource; empty for a number the table lacks.
const char* LoadUpdateString(int id);

// A table string with its own printf conversions filled, e.g. string 2022 ("...%s(%s)...")
// with two C strings. The arguments must match the table's conversions.
std::string FormatUpdateString(int id, ...);
