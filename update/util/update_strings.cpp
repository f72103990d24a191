#include "update/util/update_strings.h"

#include <cstdarg>
#include <cstdio>

namespace {

struct StringEntry {
  UpdateStringId id;
  const char* text;
};

constexpr StringEntry kStrings[] = {
#define ZENTU_STRING(name, id, text) {name, text},
#include "update/util/string_table.inc"
#undef ZENTU_STRING
};

}  // namespace

const char* LoadUpdateString(UpdateStringId id) {
  for (const StringEntry& entry : kStrings)
    if (entry.id == id) return entry.text;
  return "";
}

std::string FormatText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (needed > 0) {
    text.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(needed));
  }
  va_end(arguments);
  return text;
}
