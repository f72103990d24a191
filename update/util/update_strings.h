// The updater's string table by number (2000-2046), as UTF-8 text. The same table is
// compiled into the Windows program's resources.
#pragma once

// The text of a string resource; empty for a number the table lacks.
const char* LoadUpdateString(int id);
