#include "update/util/update_strings.h"

namespace {

struct StringEntry {
  int id;
  const char* text;
};

constexpr StringEntry kStrings[] = {
#define ZENTU_STRING(id, text) {id, text},
#include "update/util/string_table.inc"
#undef ZENTU_STRING
};

}  // namespace

const char* LoadUpdateString(int id) {
  for (const StringEntry& entry : kStrings)
    if (entry.id == id) return entry.text;
  return "";
}
