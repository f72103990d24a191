// The updater's string ids (2000 and up), named. The names, numbers and texts stand
// together in string_table.inc, the one table that the Windows resources compile too.
#pragma once

enum UpdateStringId : int {
#define ZENTU_STRING(name, id, text) name = id,
#include "update/util/string_table.inc"
#undef ZENTU_STRING
};
